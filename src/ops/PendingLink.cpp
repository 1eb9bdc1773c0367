// Empty handlers, used only while the reader link is not yet part of the build.
#include "Module.h"

void TfrmModule::btnScanClick() {}
void TfrmModule::btnIDClick() {}
void TfrmModule::btnBaudRateClick() {}
void TfrmModule::btnModeClick() {}
void TfrmModule::RunSettingCommand(ReaderSetting) {}
void TfrmModule::btnFactoryW26Click() {}
void TfrmModule::btnReadCardClick() {}
void TfrmModule::tmrCardTimer() {}
