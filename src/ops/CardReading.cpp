#include "Module.h"

void TfrmModule::btnReadCardClick() {}
void TfrmModule::tmrCardTimer() {}
