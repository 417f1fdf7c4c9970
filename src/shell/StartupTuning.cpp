/*
 * Starts connecting the session bus on its own thread, which is joined when the object is
 * destroyed.
 */
#include "StartupTuning.h"

#include "platform.h"

TStartupTuning::TStartupTuning() : FSessionBus(Platform::StartConnectingSessionBus()) {}
