// The time column of the provisioning log.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

// What Qt::ISODate writes for a local time at seconds precision
// (YYYY-MM-DDTHH:MM:SS, then Z or +HH:MM / -HH:MM); nothing for other text.
std::optional<QDateTime> ParseLogTime(const QByteArray& text);
