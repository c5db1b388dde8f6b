/* Camera SDK: a C interface to the cameras connected to this computer.
 *
 * Every function returns a 32-bit result code, CD_OK (0) on success. Handles are opaque
 * non-zero 32-bit values; a handle that was never issued, has been released or belongs to
 * an SDK session that has been finished gives CD_ERR_BAD_HANDLE. Handles are never reused
 * within a process.
 *
 * Cameras come from one backend, chosen by the environment at each call: while the variable
 * CDSDK_SIMULATOR names a folder, the simulator backend serves the cameras that folder
 * describes (one subfolder per camera); without it the cameras libgphoto2 detects are listed:
 * PTP cameras on USB and mounted cards holding a DCIM folder.
 *
 * All calls are made on one thread; the progress callback of CDGetImageData runs on that
 * thread, inside the call. Only the flush and naming of a copy CDStartImageData began run on
 * a thread of the SDK's own. */
#ifndef CDSDK_H
#define CDSDK_H

#include <stdint.h>

#if defined(CDSDK_BUILDING)
#define CDSDK_API __attribute__((visibility("default")))
#else
#define CDSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t CDResult;
typedef uint32_t CDHandle;

/* Result codes, one per cause. Every failure has a non-zero low 16-bit half; CDGetResultText
 * gives each one's text. */
#define CD_OK 0u
#define CD_ERR_NOT_STARTED 0x0001u      /* CDStartSDK has not been called, or CDFinishSDK has */
#define CD_ERR_VERSION 0x0002u          /* the version record is not one this SDK understands */
#define CD_ERR_BAD_HANDLE 0x0003u       /* unknown, released or stale handle, or wrong kind */
#define CD_ERR_BAD_ARGUMENT 0x0004u     /* a null pointer or a value out of range */
#define CD_ERR_NO_MORE 0x0005u          /* an enumeration has delivered its last element */
#define CD_ERR_DEVICE_NOT_FOUND 0x0006u /* the camera is no longer connected */
#define CD_ERR_DEVICE_FAILED 0x0007u    /* the camera refused the operation */
#define CD_ERR_READ 0x0008u             /* a file on the camera could not be read */
#define CD_ERR_SEQUENCE 0x0009u         /* a call out of order (picture of an unopened item) */
#define CD_ERR_NO_MEMORY 0x000Au
#define CD_ERR_CANCELLED 0x000Bu   /* the progress callback asked to stop */
#define CD_ERR_DEVICE_BUSY 0x000Cu /* another program holds the camera */
#define CD_ERR_PERMISSION 0x000Du  /* permission denied: the camera's device, or a card's file */
#define CD_ERR_DISK_FULL 0x000Eu   /* the destination's file system has no room for the file */
#define CD_ERR_INCOMPLETE 0x000Fu  /* the camera delivered fewer (or more) bytes than listed */
#define CD_ERR_DESTINATION                                                                    \
  0x0010u                            /* the destination folder cannot be written, or the name \
                                        is taken */
#define CD_ERR_NAME_TOO_LONG 0x0011u /* the destination name is too long for its file system */
#define CD_ERR_WRITE 0x0012u         /* the copy could not be written or flushed to the disk */

#pragma pack(push, 1)

/* Given to CDStartSDK: size 40, version 6.0. */
typedef struct CDVersionRecord {
  uint16_t size;
  uint16_t major;
  uint16_t minor;
  uint8_t reserved[34];
} CDVersionRecord;

#define CD_DEVICE_NAME_SIZE 128
#define CD_DEVICE_PORT_SIZE 256

/* Filled by CDEnumDeviceNext; handed back whole to CDOpenSource. */
typedef struct CDDeviceRecord {
  uint32_t magic;                 /* identifies a record filled by this SDK */
  uint32_t backend;               /* which backend serves the camera */
  char name[CD_DEVICE_NAME_SIZE]; /* the camera's name, NUL-terminated UTF-8 */
  char port[CD_DEVICE_PORT_SIZE]; /* where the backend finds the camera, NUL-terminated */
  uint8_t reserved[8];
} CDDeviceRecord;

/* Filled by CDGetVolumeInfo. Capacities are byte counts. */
typedef struct CDVolumeRecord {
  uint32_t attributes;
  uint64_t totalBytes;
  uint64_t freeBytes;
  char name[64];
} CDVolumeRecord;

/* Bit of CDItemRecord.flags that marks an item to be downloaded or deleted. */
#define CD_ITEM_FLAG_SELECTED 0x02u
#define CD_ITEM_NAME_SIZE 524 /* keeps the record at 544 bytes with the time after it */

/* What an item is (CDItemRecord.kind). Cameras list only what a person shot: pictures,
 * movies, and the side files that belong to one of them by name. */
#define CD_ITEM_KIND_PICTURE 0u   /* JPEG, RAW or HEIF */
#define CD_ITEM_KIND_MOVIE 1u     /* a video clip */
#define CD_ITEM_KIND_SIDE_FILE 2u /* XMP, THM or WAV beside the picture or movie of its name */

/* Filled by CDGetItemInfo. */
typedef struct CDItemRecord {
  uint8_t flags;
  uint8_t kind; /* CD_ITEM_KIND_... */
  uint8_t reserved[2];
  uint64_t sizeBytes;
  char name[CD_ITEM_NAME_SIZE]; /* the file name on the camera, NUL-terminated */
  int64_t modifiedTime; /* the camera's modification time, seconds since 1970 UTC; 0 when unknown */
} CDItemRecord;

/* Filled by CDGetSourceInfo. */
typedef struct CDSourceRecord {
  char serial[64]; /* the camera's serial number or the card's volume identity, NUL-terminated
                      UTF-8; empty where it has none */
} CDSourceRecord;

/* Filled by CDGetCopyInfo: what a copy begun by CDStartImageData holds. */
typedef struct CDCopyRecord {
  uint64_t sizeBytes;
  uint8_t hash[16]; /* XXH3-128 of the data, most significant byte first */
} CDCopyRecord;

/* Names the file that CDGetImageData writes. */
typedef struct CDDestinationRecord {
  uint32_t kind; /* 0: a file named by path */
  const char* path;
} CDDestinationRecord;

#pragma pack(pop)

/* Called while a picture is written: percent of the picture done (rising, the last call
 * gives 100 once the file is complete under its name), then the status and the context
 * value given to CDGetImageData. CD_OK goes on; any other result stops the download, which
 * then fails with CD_ERR_CANCELLED and leaves no file under the picture's name. A stop
 * asked by the call that gives 100 comes too late: the picture is complete and stays. */
typedef uint32_t (*CDProgressCallback)(uint32_t percent, uint32_t status, uint32_t context);

/* Starts the SDK; starting it again while started succeeds and changes nothing. */
CDSDK_API CDResult CDStartSDK(const CDVersionRecord* version, uint32_t options);
/* Finishes the SDK: every handle becomes invalid. */
CDSDK_API CDResult CDFinishSDK(void);

/* A number that changes whenever the set of connected cameras may have changed (USB
 * devices, mount table, the simulator's bus folder). Cheap: no detection runs. Callable
 * whether or not the SDK is started. */
CDSDK_API CDResult CDGetDeviceGeneration(uint32_t* generation);

/* Lists the connected cameras as they are now. `kind` is accepted and not examined. */
CDSDK_API CDResult CDEnumDeviceReset(uint32_t kind, CDHandle* deviceEnum);
CDSDK_API CDResult CDGetDeviceCount(CDHandle deviceEnum, int32_t* count);
/* Fills the next camera's record; CD_ERR_NO_MORE after the last one. */
CDSDK_API CDResult CDEnumDeviceNext(CDHandle deviceEnum, CDDeviceRecord* record);
CDSDK_API CDResult CDEnumDeviceRelease(CDHandle deviceEnum);

/* Opens the camera of a record; CD_ERR_DEVICE_NOT_FOUND when it is gone. */
CDSDK_API CDResult CDOpenSource(const CDDeviceRecord* record, CDHandle* source);
/* Closes the camera; every volume, item and picture handle under it becomes invalid. */
CDSDK_API CDResult CDCloseSource(CDHandle source);
/* Tells who the open camera is beyond its name. */
CDSDK_API CDResult CDGetSourceInfo(CDHandle source, CDSourceRecord* record);

CDSDK_API CDResult CDEnumVolumeReset(CDHandle source, CDHandle* volumeEnum);
/* Delivers the next storage volume; CD_ERR_NO_MORE after the last one. */
CDSDK_API CDResult CDEnumVolumeNext(CDHandle volumeEnum, CDHandle* volume);
CDSDK_API CDResult CDEnumVolumeRelease(CDHandle volumeEnum);
CDSDK_API CDResult CDGetVolumeInfo(CDHandle volume, CDVolumeRecord* record);

/* Lists the volume's image items as they are now (`depth` and `options` are accepted and
 * not examined). Items deleted later are still delivered by this enumeration. */
CDSDK_API CDResult CDEnumImageItemReset(CDHandle volume, uint32_t depth, uint32_t options,
                                        CDHandle* itemEnum);
CDSDK_API CDResult CDGetImageItemCount(CDHandle itemEnum, int32_t* count);
/* Delivers the next item; CD_ERR_NO_MORE after the last one. */
CDSDK_API CDResult CDEnumImageItemNext(CDHandle itemEnum, CDHandle* item);
CDSDK_API CDResult CDEnumItemRelease(CDHandle itemEnum);
CDSDK_API CDResult CDGetItemInfo(CDHandle item, CDItemRecord* record);
/* Writes the item's path on its camera ('/', the folders from the camera's root, the name),
 * NUL-terminated, into `path` of `size` bytes; CD_ERR_BAD_ARGUMENT when it does not fit. */
CDSDK_API CDResult CDGetItemPath(CDHandle item, char* path, uint32_t size);

/* Opens the item's data; CDCloseImage closes it and invalidates its picture handles. */
CDSDK_API CDResult CDOpenImage(CDHandle item);
CDSDK_API CDResult CDCloseImage(CDHandle item);
/* A handle of the full data of an opened item. */
CDSDK_API CDResult CDGetPicture(CDHandle item, CDHandle* picture);

/* Writes the picture's data into the file the destination record names, calling
 * `progress` (may be null) on the calling thread. The data goes to an unnamed (or, where
 * the file system has none, a hidden temporary) file in the destination folder that is
 * flushed to the disk and gets the final name only when complete and exactly as long as
 * the item's listed size; the copy carries the item's modification time when known. The
 * data passes through a content hash (XXH3-128) on its way. An existing file of that name
 * is never replaced (CD_ERR_DESTINATION). Failures: CD_ERR_READ (the camera's data could not
 * be read), CD_ERR_PERMISSION (the camera or card refused the file), CD_ERR_WRITE,
 * CD_ERR_DISK_FULL, CD_ERR_INCOMPLETE, CD_ERR_DESTINATION, CD_ERR_NAME_TOO_LONG; none leaves
 * a file under the name. The caller flushes the folder itself once its renames are done.
 * `options` is accepted and not examined. */
CDSDK_API CDResult CDGetImageData(CDHandle picture, const CDDestinationRecord* destination,
                                  CDProgressCallback progress, uint32_t context, uint32_t options);

/* Like CDGetImageData, but returns once the data is complete in the unnamed file and as long
 * as listed (the progress callback never gets 100 here); flushing the file and giving it the
 * name go on beside the caller, which meanwhile may read the next picture. `*pending` gets a
 * handle that CDFinishImageData must be given. The file appears under its name only once it
 * is flushed, at the latest when CDFinishImageData returns CD_OK; never partly.
 * The handle outlives the picture's, the item's and the camera's handles; CDFinishSDK waits
 * for the naming of copies not yet finished. CDGetCopyInfo tells the copy's size and hash
 * until CDFinishImageData. */
CDSDK_API CDResult CDStartImageData(CDHandle picture, const CDDestinationRecord* destination,
                                    CDProgressCallback progress, uint32_t context,
                                    CDHandle* pending);
/* Waits until the copy CDStartImageData began is flushed and named, and releases the
 * handle. The result is what CDGetImageData would have given: CD_OK once the file is
 * complete under its name; CD_ERR_DESTINATION when the name was taken meanwhile (the file
 * there stays as it was), CD_ERR_DISK_FULL, CD_ERR_WRITE; none leaves a file under the name. */
CDSDK_API CDResult CDFinishImageData(CDHandle pending);
/* The size and the content hash of the data a pending copy holds; does not wait. */
CDSDK_API CDResult CDGetCopyInfo(CDHandle pending, CDCopyRecord* record);

/* Removes the item from the camera. The item must belong to the volume. */
CDSDK_API CDResult CDDeleteImage(CDHandle volume, CDHandle item);

/* Writes the folder of this computer that the camera at `port` (a device record's port) is,
 * NUL-terminated, into `folder` of `size` bytes: a mounted card's mount point, a simulated
 * camera's folder. CD_ERR_BAD_ARGUMENT for a port that is no folder (a camera on USB) or a
 * folder that does not fit. Callable whether or not the SDK is started. */
CDSDK_API CDResult CDGetPortFolder(const char* port, char* folder, uint32_t size);

/* Points `*text` at the cause a result code stands for, in words that can follow "because"
 * ("a file on the camera could not be read"); static, valid for the life of the process.
 * CD_ERR_BAD_ARGUMENT for a code this SDK does not give. Callable whether or not the SDK is
 * started. */
CDSDK_API CDResult CDGetResultText(CDResult result, const char** text);

#ifdef __cplusplus
}
#endif

#endif /* CDSDK_H */
