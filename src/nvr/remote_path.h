// The remote path the disk-client library is given: the NVR path from its prefix's last slash on,
// in place, so that "QZNVR://a/b" reaches it as "/a/b" and the bare prefix as "/".
#pragma once

#include "quelvar.h"

inline const char *remotePath(const char *nvrPath) { return nvrPath + (QUELVAR_NVR_PREFIX_LENGTH - 1); }
