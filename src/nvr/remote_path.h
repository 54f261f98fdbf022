// The remote path the disk-client library is given: the NVR path from index 7 on, in place, so
// that "QZNVR://a/b" reaches it as "/a/b" and the bare prefix as "/".
#pragma once

inline const char *remotePath(const char *nvrPath) { return nvrPath + 7; }
