#include "Module.h"

void TfrmModule::btnIDClick() { RunSettingCommand(ReaderSetting::Id); }
void TfrmModule::btnBaudRateClick() { RunSettingCommand(ReaderSetting::LineSetting); }
void TfrmModule::btnModeClick() { RunSettingCommand(ReaderSetting::OutputMode); }
void TfrmModule::RunSettingCommand(ReaderSetting) {}
