// The device-setting widgets are linked by the meeting process from the call executable, so
// their symbols keep default visibility even when the rest is built hidden.
#pragma once

#define YDEVICE_SETTING_EXPORT __attribute__((visibility("default")))
