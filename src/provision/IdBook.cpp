// Which ID each serial of a provisioning run gets.
#include "ProvisionBook.h"


#include <algorithm>

// Replays the earlier records in their order through record(), so that their IDs count as taken
// and their finished readers as done. None of these IDs counts as given in this run.
IdBook::IdBook(const QList<reader::ReaderId>& idPool, const QList<PlanEntry>& planEntries,
               const QList<ProvisionRecord>& earlier)
    : pool(idPool)
{
    for (const PlanEntry& entry : planEntries)
        plan.insert(entry.serial, entry);
    for (const ProvisionRecord& r : earlier)
        record(r);
}

// Takes no lock itself: idFor and poolHasFree call it with the mutex held, and a std::mutex must
// not be locked twice by one thread.
bool IdBook::reservedByPlan(const reader::ReaderId& id, const QByteArray& serial) const
{
    for (const PlanEntry& entry : plan) {
        if (entry.id == id && entry.serial != serial) return true;
    }
    return false;
}

// Called with the mutex held, like reservedByPlan.
void IdBook::bind(const reader::ReaderId& id, const QByteArray& serial)
{
    // An ID the log shows with two serials (a log edited by hand) stays with
    // the first: that reader may hold it.
    if (serialOfId.contains(id.value()) && serialOfId[id.value()] != serial) return;
    serialOfId.insert(id.value(), serial);
    // A serial recorded with a second ID moves to it, but its first stays taken: after 5 and then
    // 7, the serial answers with 7, and neither ID goes to another reader.
    idOfSerial.insert(serial, id);
}

IdBook::Answer IdBook::idFor(const QByteArray& serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    Answer answer;
    answer.plan = plan.value(serial);
    // A serial seen before gets its ID back before plan or pool is consulted, so a repeated
    // request uses up no further ID.
    if (idOfSerial.contains(serial)) {
        answer.id = idOfSerial[serial];
        answer.known = true;
        return answer;
    }
    if (plan.contains(serial)) {
        const reader::ReaderId& id = answer.plan.id;
        // This serial has no ID yet, so whoever holds the planned one is another reader.
        if (serialOfId.contains(id.value())) {
            answer.grant = Grant::IdTaken;
            answer.takenBy = serialOfId[id.value()];
            return answer;
        }
        answer.id = id;
    } else if (pool.isEmpty()) {
        answer.grant = Grant::NotInPlan;
        return answer;
    } else {
        // The first ID in pool order wins that no serial holds and the plan does not keep for
        // another serial.
        for (const reader::ReaderId& id : pool) {
            if (!serialOfId.contains(id.value()) && !reservedByPlan(id, serial)) {
                answer.id = id;
                break;
            }
        }
        if (!answer.id) {
            answer.grant = Grant::NoIdLeft;
            return answer;
        }
    }
    // Binding under the same lock as the search keeps two threads from being granted the same ID.
    bind(*answer.id, serial);
    givenThisRun.insert(answer.id->value());
    return answer;
}

std::optional<ProvisionSettings> IdBook::doneWith(const QByteArray& serial) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.contains(serial)) return std::nullopt;
    return done.value(serial);
}

bool IdBook::poolHasFree() const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const reader::ReaderId& id : pool) {
        // There is no serial to exempt here, so an ID planned for any named serial counts as
        // reserved.
        if (!serialOfId.contains(id.value()) && !reservedByPlan(id, QByteArray())) return true;
    }
    return false;
}

void IdBook::record(const ProvisionRecord& record)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A negative ID means that the record carries none, so there is nothing to bind.
    if (record.set.id >= 0) bind(reader::ReaderId::ofValue(record.set.id), record.serial);
    if (record.succeeded())
        done.insert(record.serial, record.set);
    else if (record.writtenAhead())
        done.remove(record.serial); // being changed: no longer as that line left it
}

QList<reader::ReaderId> IdBook::idsGivenThisRun() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Sorted as numbers, so the list ascends whatever order the IDs were given in.
    QList<int> values(givenThisRun.cbegin(), givenThisRun.cend());
    std::sort(values.begin(), values.end());
    QList<reader::ReaderId> ids;
    for (const int value : values)
        ids << reader::ReaderId::ofValue(value);
    return ids;
}
