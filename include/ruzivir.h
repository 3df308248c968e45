/* ruzivir.h - connection definitions: the communication ports of a machine.
 *
 * A port object describes the ports a machine offers: COM1 to COM8 (port type
 * 1), the ports of up to eight coprocessor cards (type 2, named ZANTO0cc0p,
 * e.g. ZANTO0103 for card 1, port 3) and the ports of other drivers described
 * by NIF files (type 3). Where a query takes port type 4 it means all three
 * kinds, in the order COM, card, driver.
 *
 * Conventions
 * - Every string or record handed back is a malloc'd block that the caller
 *   releases with free (a CFPortNode copy: each non-null string, then the
 *   record). Output arguments are overwritten, never read or released.
 * - Port lists are NUL-terminated strings whose items are separated by single
 *   ESC (0x1B) characters.
 * - Pointer arguments must not be null unless a function says otherwise.
 * - "Locks" below means the call holds the port mutex, one re-entrant mutex
 *   for the whole machine (a lock file in $RUZIVIR_LOCK_DIR, else in the
 *   build's default lock directory, `ruzivir --version` names it), so that
 *   it never interleaves with another locking call of any process. The
 *   first locking call of a process makes the mutex known to it. A process
 *   waiting for the mutex gets it before any other process takes it twice.
 * - Profile handles ("hini") come from ProtOpenProfile (ruzivir_prot.h):
 *   values below 0xFFFF are error codes, not handles.
 * - When memory runs out a call fails safely: lists and strings come back as
 *   null pointers, lookups as not found.
 *
 * Error codes of CFPortOpenObject are the profile library's:
 *   1 empty file name, 2 the file's directory does not exist, 3 the name is a
 *   directory, 4 the file cannot be read, 5 not a regular file, 9 no memory;
 * and its own, CFPORT_ERROR_PORT_MUTEX below.
 *
 * The port mutex lives in files of the lock directory: the lock file
 * ruzivir.SEM32.ACCESSMUTEXPORTOBJ.lock, whose holder holds the mutex, and
 * beside it the .queue file that hands the mutex on in the order the waiters
 * came (the .turnstile file where the queue cannot be written). Threads of
 * one process take it in the order they came too, and fork() waits for one
 * hold at most. A lock file that is not a regular file with one name, that
 * belongs to another user and is not readable by every user, or that another
 * unprivileged user made in a directory every user may write, is never
 * followed, opened, written or changed; a lock directory that every user may
 * write without the sticky bit is not used, and a missing one is not made:
 * no object is opened then.
 * The locking functions other than CFPortOpenObject cannot report that: in a
 * process without the mutex, CfPortPutHiniKeyValues and the functions that
 * write through it (CFPortRenameHiniSection, CFPortCopySection) write
 * nothing, since an unserialised write could undo another process's; reads
 * are answered. Objects exist only where the mutex does.
 */
#ifndef RUZIVIR_H
#define RUZIVIR_H

#include <stdint.h>

#if defined(RUZIVIR_BUILDING_LIBRARY)
#define RUZIVIR_API __attribute__((visibility("default")))
#else
#define RUZIVIR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* CFPortOpenObject: the port mutex cannot be had safely (its lock directory
 * is missing, or something other than a lock file sits in its place). */
#define CFPORT_ERROR_PORT_MUTEX 100u

typedef struct CFPortObject CFPortObject;

typedef struct CFPortNode {
    int32_t assigned;         /* 1 when a PCM uses the port */
    int32_t defined;          /* 1 when a port definition was read or stored */
    uint32_t nifProfile;      /* profile handle of the port driver's NIF file; 0 when none */
    char *portName;           /* the name users see */
    char *sectionName;        /* the port's section in the definitions profile */
    int32_t present;          /* 1 when the port exists and may be offered */
    int32_t lineProtocolFlag; /* -1 when not set */
    int32_t nonSwitched;      /* 1 not switched, 0 switched, -1 not set */
    char *pcmName;            /* the PCM section that uses the port */
    int32_t portType;         /* 1 COM, 2 card, 3 driver; 0 when never filled */
    int32_t configurable;     /* 0 for a port the PPAT file marks not configurable */
} CFPortNode;

/* Opens a port object from a site: the definitions profile, the NIF
 * directory, the PPAT file, the card profile, the PCM profile and the port
 * profile. reserved is not used. Port names that definitions leave to the
 * library are written back into the definitions and port profiles. Result: 0
 * and *object set, or the error code of the first of the definitions, PCM
 * and port profiles that cannot be opened (*object untouched). Locks. */
RUZIVIR_API uint32_t CFPortOpenObject(CFPortObject **object, const char *definitionsProfile,
                                      const char *nifDirectory, uint32_t reserved,
                                      const char *ppatFile, const char *cardProfile,
                                      const char *pcmProfile, const char *portProfile);

/* Closes the object's profiles (closeOption is passed to ProtCloseProfile)
 * and its NIF profiles, and releases the object. Locks. */
RUZIVIR_API void CFPortCloseObject(CFPortObject *object, uint32_t closeOption);

/* Writes key = value into section of a profile; a null key with a null value
 * removes the section. Failures are not reported. Locks. */
RUZIVIR_API void CfPortPutHiniKeyValues(uint32_t hini, const char *section, const char *key,
                                        const char *value);

/* Reads an entry (or, with a null key or section, a name list) into a new
 * string *value, trimmed of leading and trailing blanks, and its untrimmed
 * size into *size (0: not found). Result: 0xFFFF for a handle below 0xFFFF,
 * 0 when nothing was found, else non-zero. *value is always set, to an empty
 * string when nothing was found. Locks, except for a handle below 0xFFFF. */
RUZIVIR_API uint32_t CfPortGetHiniKeyValues(uint32_t hini, const char *section, const char *key,
                                            char **value, uint32_t *size);

/* Takes the first name off a NUL-separated name list, lowering *remaining by
 * the bytes taken; the rest of the list moves to its start. *remaining must be
 * the size that CfPortGetHiniKeyValues reported. Result: the name, a new
 * string. */
RUZIVIR_API char *CFPortParseMultSections(char **list, int32_t *remaining);

/* Copies every key with a non-empty value of a section into another section,
 * possibly of another profile. Result: 1, or 0 when a key could not be
 * written (refused, or the file could not be replaced). Each read and write
 * locks by itself. */
RUZIVIR_API int32_t CFPortCopySection(uint32_t sourceHini, uint32_t targetHini,
                                      const char *sourceSection, const char *targetSection);

/* Renames a section, replacing any section of the new name; keys with empty
 * values are carried over. Blanks are removed from both names in place. When
 * the old section does not exist nothing changes (a section without keys
 * exists). The move is whole or nothing: when the new name or a key or value
 * cannot be stored, or the file cannot be replaced, nothing changes. Result:
 * 0 when the names, blanks removed, are equal without regard to case; else
 * 1 when the old section does not exist (nothing changes); else 0 when the
 * new name or a key or value cannot be stored, a write or the replace failed
 * (as every write does in a process without the port mutex) or memory ran
 * out, and 1 when the section was moved (inside a caller's own hold of the
 * port mutex the file is replaced when that hold ends, and a failure then is
 * not seen here). Locks
 * for the whole rename, so no locking caller sees the section half moved. */
RUZIVIR_API int32_t CFPortRenameHiniSection(uint32_t hini, char *oldSection, char *newSection);

/* Turns every double quote into a blank and trims the string, in place.
 * Result: text. */
RUZIVIR_API char *CFPortRemoveQuotes(char *text);

/* Stores in *text, and returns, a new string: *text within double quotes. The
 * old string is not released. */
RUZIVIR_API char *CFPortPutOnQuotes(char **text);

/* 1 when the PPAT list names portName (any token, trimmed, any case), else 0. */
RUZIVIR_API int32_t CFPortCOMInstalled(CFPortObject *object, const char *portName);

/* 1 when the PPAT token after portName is "CONFIGURABLE = Y" (any case), else
 * 0. Locks. */
RUZIVIR_API int32_t CFPortIsPortInPPATConfigurable(CFPortObject *object, const char *portName);

/* The NIF profile handle of the first admitted NIF file whose driver name
 * equals driverName (any case) and whose port type is portType; 0 when none.
 * The handle belongs to the object. Locks. */
RUZIVIR_API uint32_t CFPortGetNifFileHandle(CFPortObject *object, const char *driverName,
                                            int32_t portType);

/* Finds the first present, defined port named portName (any case) of portType
 * (1 to 3, or 4 for COM, card, then driver ports) and stores a copy in *node
 * (null when none). Result: 1 found, 0 not. Locks. */
RUZIVIR_API int32_t CFPortGetPortNode(CFPortObject *object, const char *portName, int32_t portType,
                                      CFPortNode **node);

/* Stores a copy of node: a COM port (type 1) in the slot of the last digit of
 * its trimmed portName (the caller's string is trimmed in place), a card port
 * (type 2) in the slot given by characters 5 to 8 of portName, a driver port
 * (type 3) in the first present but undefined driver slot, else at the end.
 * Result: 1 stored, 0 not. Locks. */
RUZIVIR_API int32_t CFPortAddPortNode(CFPortObject *object, int32_t portType, CFPortNode node);

/* Resets the first present, defined port named portName of portType (1 to 3;
 * card ports only on configured cards up to their last port). Result: 1 reset,
 * 0 not. Locks. */
RUZIVIR_API int32_t CFPortDeletePortNode(CFPortObject *object, const char *portName,
                                         int32_t portType);

/* Port lists. Each returns a new string and stores it in *result as well;
 * null when memory ran out.
 * AvailPorts: "PORTTYPE" ESC digit, then the free COM (type 1) or card
 *   (type 2) ports by number; type 3 gives the head alone; others "". Locks.
 * AvailZantoPorts: "PORTTYPE" ESC "2", then the free ports of a configured
 *   card as "0p". No lock.
 * ConfigZantoCards: "ZANTOCARD", then every configured card as "0n". No lock.
 * XPorts: "PORTTYPE" ESC digit, then the portName of every present, defined
 *   port of type 1 to 3; others "". No lock.
 * AssignedPorts / UnAssignedPorts: "ASSIGNED" / "UNASSIGNED", then the
 *   present, defined ports used / not used by a PCM: COM and card ports by
 *   number, driver ports by portName; type 4 lists all kinds. Locks. */
RUZIVIR_API char *CFPortGetAvailPorts(CFPortObject *object, int32_t portType, char **result);
RUZIVIR_API char *CFPortGetAvailZantoPorts(CFPortObject *object, int32_t card, char **result);
RUZIVIR_API char *CFPortGetConfigZantoCards(CFPortObject *object, char **result);
RUZIVIR_API char *CFPortGetXPorts(CFPortObject *object, int32_t portType, char **result);
RUZIVIR_API char *CFPortGetAssignedPorts(CFPortObject *object, int32_t portType, char **result);
RUZIVIR_API char *CFPortGetUnAssignedPorts(CFPortObject *object, int32_t portType, char **result);

/* The value of key for a port, from the first of: the port's definition
 * section, its section of the port profile, its section of the PCM profile,
 * the first section of its NIF file, the NIF file's section named key (entry
 * "Default"). *value is always set to a new string, empty when not found.
 * Result: 1 when a place held the key, 0 when none did or node is null.
 * Locks for the whole lookup. */
RUZIVIR_API int32_t CFPortGetPortKeyValue(CFPortObject *object, const CFPortNode *node,
                                          const char *key, char **value);

/* The first section of a profile whose "PORTNAME" (blanks and quotes
 * removed) equals portName (any case), as a new string *sectionName (empty
 * when none). Result: 1 found, 0 not. Each profile read locks by itself. */
RUZIVIR_API int32_t CFPortGetPortSecName(uint32_t hini, const char *portName, char **sectionName);

#ifdef __cplusplus
}
#endif

#endif /* RUZIVIR_H */
