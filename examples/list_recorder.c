/*
 * list-recorder: a host of the Quelvar module in a few lines of C. It lists the recorder's disks,
 * the volumes of each, and the top folder of every volume.
 *
 * The module reaches the recorder through the disk-client library beside it; the reference
 * disk-client serves the disk images named in QZDISKCLIENT_DISKS.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qzhdc.h"
#include "quelvar.h"

static void listFolder(const char *path) {
    char pattern[300];
    NvrFindEntry entry;
    NvrEntryInfo info;
    IOHandle *search;

    snprintf(pattern, sizeof pattern, "%s/*", path);
    search = Quelvar_FindFirst(pattern, &entry);
    if (!search) return; /* an empty folder gives no search */
    do {
        memcpy(&info, entry.data, sizeof info);
        if (strcmp(info.name, ".") != 0 && strcmp(info.name, "..") != 0)
            printf("    %s%s\n", info.name, info.kind == QZHDC_ENTRY_DIRECTORY ? "/" : "");
    } while (Quelvar_FindNext(search, &entry) == 0);
    Quelvar_CloseHandle(search);
}

static int listVolumes(const QuelvarDriveRecord *drive, const char *diskName) {
    QuelvarVolumeRecord volumes[QUELVAR_MAX_VOLUMES];
    uint32_t count = 0, i;
    IOHandle *handle = Quelvar_OpenPhysicalDrive(&drive->head);
    if (!handle) return 1;
    if (Quelvar_GetLogicVolume(handle, NULL, volumes, &count) != 0) count = 0;
    Quelvar_CloseHandle(handle);
    for (i = 0; i < count && i < QUELVAR_MAX_VOLUMES; ++i) {
        NvrVolumeEntry volume;
        char path[64];
        memcpy(&volume, volumes[i].payload, sizeof volume);
        snprintf(path, sizeof path, "QZNVR://%s/p%u", diskName, (unsigned)volume.number);
        printf("  %s\n", path);
        listFolder(path);
    }
    return 0;
}

int main(void) {
    DiskDescriptor header;
    QuelvarDriveRecord *drives;
    uint32_t count = 0, i;
    int failed = 0;

    if (Quelvar_GetPhysicalDrive(&header, NULL, &count) != 0 || count == 0) {
        fprintf(stderr, "list-recorder: no recorder disk (is QZDISKCLIENT_DISKS set?)\n");
        return 1;
    }
    drives = calloc(count, sizeof *drives);
    if (!drives || Quelvar_GetPhysicalDrive(NULL, drives, &count) != 0) {
        fprintf(stderr, "list-recorder: cannot list the disks\n");
        free(drives);
        return 1;
    }
    for (i = 0; i < count; ++i) {
        NvrDiskEntry disk;
        memcpy(&disk, drives[i].payload, sizeof disk);
        disk.name[sizeof disk.name - 1] = '\0';
        printf("%s (%u volumes)\n", disk.name, (unsigned)disk.volumeCount);
        failed |= listVolumes(&drives[i], disk.name);
    }
    free(drives);
    return failed;
}
