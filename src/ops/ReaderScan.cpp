#include "Module.h"

void TfrmModule::btnScanClick() {}
