/* ruzivir_prot.h - the profile library: text profile files of named sections
 * holding named keys with string values.
 *
 * File format
 *   Lines end in LF or CR LF; the last line may lack one. A line whose first
 *   non-blank character is '[' and that holds a ']' starts a section named by
 *   the text between them, without leading and trailing blanks. Inside a
 *   section a line holding '=' is an entry: the key is the text before the
 *   first '=' without leading and trailing blanks, the value everything after
 *   it up to the line end, exactly as written. Lines whose first non-blank
 *   character is ';' or '#' are comments. Blanks are the space and the tab.
 *   A UTF-8 byte-order mark at the start is passed over and kept. Section and
 *   key names match without regard to the case of A to Z, and names given to
 *   these functions are matched without their leading and trailing blanks.
 *   When a section name occurs twice only the first section counts; when a
 *   key occurs twice in a section only the first entry counts.
 *
 * Writes change only the lines they must: comments, blank lines, unknown
 * lines, order, line endings and the letter case of names survive byte for
 * byte. A written value reads back exactly, byte for byte, whatever spacing
 * the old line had after '='. A new key goes after the last entry of its
 * section, a new section at the end of the file. Removing a section leaves
 * the blank lines and comments at its end that lead into the next section.
 * Writing the value an entry already holds changes nothing on disk. A file
 * is replaced atomically and durably and keeps its permission bits; a
 * profile that is a symbolic link stays one.
 *
 * Every replace of a file is serialised with every other writer of the
 * profile library, in this and any other process, by the replace lock: a
 * write lock on the whole of the file ruzivir.replace.lock in the lock
 * directory ($RUZIVIR_LOCK_DIR, else the built-in one; see ruzivir.h). It is
 * taken after the port mutex and never held while the port mutex is taken.
 * Only a process that may open that file for writing can take it, so a user
 * who may only read the lock directory or a profile's directory delays no
 * writer. A cooperating program is serialised with the library by holding
 * the same lock around its own read and replace: fcntl(F_OFD_SETLKW) or a
 * classic fcntl/lockf write lock on the whole file, which the kernel makes
 * conflict with the library's; it must not take the port mutex while it
 * holds that lock. A flock on that file, or any lock on a profile's
 * directory, serialises nothing. A writer that cannot reach the lock file
 * (outside the lock directory's users), or finds something untrusted in its
 * place, replaces without the lock and relies on the comparisons below.
 *
 * Under the lock the file is read again and the writes are made on it as it
 * is then, so that no write of another process is lost. A program that saves
 * the file meanwhile keeps its save, whether it renames a copy over the file
 * (an editor) or writes the file in place (a shell's `>`, cp, a pwrite): the
 * file a write is made on is read until it is whole (its stamps older than
 * the file system's stamp granularity, or two reads a few milliseconds apart
 * agreeing, or its bytes those this process wrote last), and a file found
 * empty soon after a change is waited for up to 200 ms until it is written.
 * Just before the new file takes the name, the file there is compared with
 * the one that was read (its size, its stamps and, where the stamps are too
 * recent to prove anything, its bytes); the two names are then exchanged
 * atomically, and the file taken away is compared the same way at once and
 * again at least 200 microseconds later; a file changed in either moment
 * gets its place back and the writes are made again on it. What remains: a
 * program that opened the file by name before the exchange and writes into
 * it only after that second look (a save in place that truncates and then
 * waits, an open held up between finding the file and writing it) writes
 * into the old file, which no longer has the name, and that save is lost.
 * (A file that did not exist when it was read is created by a plain rename.)
 * Where the file system cannot exchange names (a network file system), the
 * moment between the comparison and a plain rename remains, a few
 * microseconds, in which another program's save would be replaced. A file
 * larger than 1 GiB is not read (PROT_ERROR_NOT_READABLE). A
 * temporary file that a killed writer left beside the profile is removed by
 * the next writer of that file.
 *
 * A write replaces the file only where the caller could write the file
 * itself: a file the caller could not open for writing is refused
 * (PROT_ERROR_REFUSED), and so is a symbolic link in a sticky, world-writable
 * directory that belongs neither to the caller nor to the directory's owner.
 * The new file keeps the old one's mode, extended attributes and ACLs, its
 * group where the caller may set it and its owner where the caller is
 * privileged. What a replace cannot keep: other hard links of the file go on
 * naming the old text, and a file of another user that the caller may write
 * becomes the caller's.
 *
 * Writes made while the calling thread holds the RUZIVIR port mutex reach the
 * disk together when the outermost hold is released, and until then only that
 * thread sees them; other writes are written at once. A read outside a hold,
 * and the first read of a file inside one, see the file as it is on disk; the
 * later reads of a hold see it as it was then, plus the hold's own writes.
 * A file's stamp proves it unchanged only once it is older than the file
 * system's stamp granularity (a few milliseconds; one or two seconds where
 * stamps are whole seconds); until then its content is compared. No thread's
 * read waits for another thread's commit: the store's own lock is let go
 * while a write waits for the replace lock, writes and syncs.
 *
 * What a profile held outlives its last handle: the library keeps what it
 * read of closed profiles, up to 64 MiB of their files' bytes (the one closed
 * longest ago goes first; in memory about three times that), so that opening
 * the same file again need not parse it. The open reads the file all the
 * same, and takes what was kept only when the file's stamps prove it the
 * version read then and its bytes are the same; nothing kept for one file
 * system is taken for another.
 *
 * Every function is safe to call from several threads at once.
 */
#ifndef RUZIVIR_PROT_H
#define RUZIVIR_PROT_H

#include <stdint.h>

#if defined(RUZIVIR_BUILDING_LIBRARY)
#define RUZIVIR_PROT_API __attribute__((visibility("default")))
#else
#define RUZIVIR_PROT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results below PROT_FIRST_HANDLE are error codes; handles are PROT_FIRST_HANDLE
 * or greater. PROT_NO_ERROR is the success result of close and write. */
#define PROT_NO_ERROR                0u
#define PROT_ERROR_INVALID_NAME      1u  /* null or empty file name */
#define PROT_ERROR_DIRECTORY_MISSING 2u  /* the file's directory does not exist */
#define PROT_ERROR_IS_DIRECTORY      3u  /* the name is a directory (or a link to one) */
#define PROT_ERROR_NOT_READABLE      4u  /* the file exists but cannot be read */
#define PROT_ERROR_NOT_REGULAR       5u  /* a device, pipe, socket or dangling link */
#define PROT_ERROR_INVALID_HANDLE    6u  /* not a handle of an open profile */
#define PROT_ERROR_REFUSED           7u  /* cannot be stored faithfully, or not the caller's to write */
#define PROT_ERROR_WRITE_FAILED      8u  /* the file could not be replaced; it is unchanged */
#define PROT_ERROR_NO_MEMORY         9u
#define PROT_FIRST_HANDLE       0xFFFFu

/* Opens a profile. reserved is not used. A file that does not exist, in a
 * directory that exists, opens as an empty profile and is created by its
 * first write. Result: a handle, or an error code. */
RUZIVIR_PROT_API uint32_t ProtOpenProfile(uint32_t reserved, const char *fileName);

/* Closes a handle; the calling thread's pending writes of the profile are
 * written first when this was its last handle. closeOption is not used.
 * Result: PROT_NO_ERROR, PROT_ERROR_INVALID_HANDLE, or the error of writing
 * those pending writes (the handle is closed all the same). */
RUZIVIR_PROT_API uint32_t ProtCloseProfile(uint32_t hini, uint32_t closeOption);

/* Size of an entry: for a value, its length plus one for the NUL; for a list
 * (section null: all section names; key null: the section's key names), the
 * names each with its NUL, the final NUL not counted. Result 1 when the entry
 * (or a non-empty list) exists, else 0; *size is written in every case. */
RUZIVIR_PROT_API uint32_t ProtQueryProfileSize(uint32_t hini, const char *section, const char *key,
                                               uint32_t *size);

/* Copies an entry (or list, as above) into buffer, at most bufferLength bytes
 * with a terminating NUL. When the entry does not exist, defaultValue (when
 * not null) is copied instead. Result: the bytes placed, NUL included; 0 when
 * nothing was placed. */
RUZIVIR_PROT_API uint32_t ProtQueryProfileString(uint32_t hini, const char *section, const char *key,
                                                 const char *defaultValue, char *buffer,
                                                 uint32_t bufferLength);

/* Writes key = value in section, making the section when needed. A null value
 * removes the key; a null key with a null value removes every section of that
 * name. Names or values holding a line break or NUL, a section name holding
 * '[' or ']', a key holding '=' or starting with '[', ';' or '#', and empty
 * names are refused. Result: PROT_NO_ERROR or an error code; outside a hold of
 * the port mutex, PROT_NO_ERROR only once the file on disk holds the write.
 * A write that fails leaves the file as it was, and reads agree with it. */
RUZIVIR_PROT_API uint32_t ProtWriteProfileString(uint32_t hini, const char *section, const char *key,
                                                 const char *value);

#ifdef __cplusplus
}
#endif

#endif /* RUZIVIR_PROT_H */
