#include "Module.h"

void TfrmModule::btnFactoryW26Click() {}
