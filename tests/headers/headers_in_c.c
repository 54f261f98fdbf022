/* Both public headers, included by a C translation unit in the strictest form the build knows.
 * Built as an object for each C standard; with QUELVAR_HEADERS_MAIN also as a program whose
 * link resolves every export of the module from C. */
#include "qzhdc.h"
#include "quelvar.h"

/* The headers guard themselves against a second inclusion. */
#include "quelvar.h"
#include "qzhdc.h"

/* One variable of each type a C host or disk-client uses, so that every declaration is read. */
static QZHDC_GetFindFile_Fn getFindFile;
static QuelvarDriveRecord driveRecord;
static QuelvarVolumeRecord volumeRecord;
static QuelvarFindData findData;
static NvrFindEntry nvrEntry;
static NvrEntryInfo entryInfo;

int quelvar_headers_record_bytes(void);

int quelvar_headers_record_bytes(void) {
    return (int)(sizeof driveRecord + sizeof volumeRecord + sizeof findData + sizeof nvrEntry + sizeof entryInfo) +
           (getFindFile == 0 ? 0 : 1);
}

#if defined(QUELVAR_HEADERS_MAIN)
typedef void (*AnyFunction)(void);

/* The address of every export, so that the link must resolve each of them. */
static const AnyFunction exports[] = {
    (AnyFunction)Quelvar_OpenFile,      (AnyFunction)Quelvar_ReadFile,          (AnyFunction)Quelvar_WriteFile,
    (AnyFunction)Quelvar_GetLength,     (AnyFunction)Quelvar_GetPosition,       (AnyFunction)Quelvar_SeekFile,
    (AnyFunction)Quelvar_CloseHandle,   (AnyFunction)Quelvar_FindFirst,         (AnyFunction)Quelvar_FindNext,
    (AnyFunction)Quelvar_GetPhysicalDrive, (AnyFunction)Quelvar_OpenPhysicalDrive,
    (AnyFunction)Quelvar_GetLogicVolume, (AnyFunction)Quelvar_CreateDirectory, (AnyFunction)Quelvar_Rename,
    (AnyFunction)Quelvar_Remove};

/* Never run: the program exists for its link. */
int main(void) { return exports[0] == exports[1] ? quelvar_headers_record_bytes() : 0; }
#endif
