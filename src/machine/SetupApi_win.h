// What the Windows files of the machine inspection read alike from SetupAPI's
// device lists.
#pragma once

#include <QString>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <setupapi.h>

// The text of a device's registry property (SPDRP_FRIENDLYNAME, ...); of a
// multi-string property (the hardware IDs) its first string; empty where the
// device has none.
QString RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property);
