/*
 * zanitdi.h - public interface of the ZanItDi data-interface library.
 *
 * Conventions
 *  1. Status. Every header reader reports its outcome as an int Status:
 *     0 for success, -1 for failure, never any other value. The plain
 *     functions write it through their third argument; the CItDiUtils
 *     methods return it.
 *  2. Records. The caller owns every record (igs_hdr, vda_hdr, pfm_hdr,
 *     sat_hdr) and passes a pointer to a writable one. The library never
 *     clears a record: it writes only the fields that the file supplies.
 *     A caller that needs defined contents clears the record first. A
 *     text slot that a reader writes always receives its NUL, so a caller
 *     that presets the record with bytes other than NUL can tell the slots
 *     written (holding a NUL) from those never reached (holding none).
 *  3. Failure. After a Status of -1 a record may hold what the reader
 *     wrote before it stopped; use a record only after a Status of 0.
 *     Text slots that are written are always NUL-terminated and a value
 *     longer than its slot is cut to fit; nothing is written outside the
 *     slots named below.
 *  4. Numbers. An integer or real in a header that lies beyond the range
 *     of int (or double) is read as the nearest representable value
 *     (INT_MAX, INT_MIN, or an infinity), as strtol and strtod do.
 *  5. Paths. The plain functions take a multibyte, NUL-terminated path of
 *     at most 259 bytes. The CItDiUtils methods take a CZanString by value
 *     and convert it with wcstombs under the process's current locale
 *     into a 260-byte buffer; a path that does not convert, or whose
 *     multibyte text is 260 bytes or more (no room for the NUL), gives -1
 *     and the reader is not called. A lone surrogate (what CZanString
 *     keeps of a narrow byte that it could not widen) never converts, so
 *     a name the locale cannot represent fails rather than naming another
 *     file. The caller's string is never changed.
 *  6. Threads. The library starts no threads and takes no locks. Header
 *     reads keep all their state in the call. Duplicate removal works on
 *     module-wide lists: calls of di_deldup must not overlap. One that
 *     does anyway (StDelDupEntities included) returns at once, before it
 *     asks the core anything, and leaves the model and the running call
 *     as they were: a busy flag, not a lock, so it never waits.
 *  7. No exception crosses this interface and no message is produced.
 *  8. Null arguments. A null record or Status pointer never faults: a
 *     plain reader given a null path, record or Status reads nothing and
 *     sets the Status (when there is one) to -1; a CItDiUtils header
 *     method given a null record returns -1 without calling the reader.
 *  9. Duplicates. Two points are duplicates only when their distance is a
 *     number not greater than the model's Tolerance: a NaN distance (a
 *     NaN coordinate, or infinities that cancel) or a NaN Tolerance never
 *     makes a pair, so such points are never removed as duplicates.
 * 10. Survivors. Nothing di_deldup removes lies farther than the Tolerance
 *     from what stays: every removed entity has a duplicate that stays.
 *     A point that may be dropped (attributes 15 and 17 both 0) is removed
 *     when a duplicate of it may not be, or when a duplicate earlier in the
 *     list stays; one that may not be dropped is never removed. A curve or
 *     surface is compared only with the first of its coincidence group
 *     (the head): when the head is removed for a member that may not be
 *     dropped, the other members stay; otherwise each member that may be
 *     dropped is removed as the head's duplicate. Each removed entity is
 *     deleted once, in no promised order.
 *
 * The records and the plain functions are C; CItDiUtils and CZanString are
 * C++ only.
 */
#ifndef ZANITDI_H
#define ZANITDI_H

#if defined(_WIN32)
#if defined(ZANITDI_BUILDING)
#define ZANITDI_API __declspec(dllexport)
#else
#define ZANITDI_API __declspec(dllimport)
#endif
#else
#define ZANITDI_API __attribute__((visibility("default")))
#endif

/* The library's version, MAJOR.MINOR.PATCH. Equal to the project version
 * in CMakeLists.txt, which refuses to configure when they differ. */
#define ZANITDI_VERSION_MAJOR 0
#define ZANITDI_VERSION_MINOR 1
#define ZANITDI_VERSION_PATCH 0
#define ZANITDI_VERSION_STRING "0.1.0"

#include <stddef.h>

/* IGES Global section. Offsets are part of the interface. */
typedef struct igs_hdr {
    char prod_id[256];       /*    0: parameter 3, sending product id */
    char file_name[256];     /*  256: parameter 4, file name */
    char native_sys_id[256]; /*  512: parameter 5, native system id */
    char preproc_ver[256];   /*  768: parameter 6, preprocessor version */
    double model_scale;      /* 1024: parameter 13, model space scale */
    char units_name[50];     /* 1032: parameter 14 as a word, or 15 */
    char file_date[50];      /* 1082: parameter 18, file date and time */
    char author[256];        /* 1132: parameter 21, author */
    char author_org[256];    /* 1388: parameter 22, author's organisation */
    char iges_ver[28];       /* 1644: parameter 23 as a version text */
} igs_hdr;

/* VDA-FS header block: slot k holds the value of one of lines 2, 4-10,
 * 12-16, 18 and 19 (in that order), at most 51 characters and the NUL. */
typedef struct vda_hdr {
    char slot[15][80];
} vda_hdr;

/* pfm version stamp: version holds "V1.V2V3.V4.V5" (empty when V1 <= 0);
 * the three further slots are always left empty by a successful read. */
typedef struct pfm_hdr {
    char version[50];
    char extra[3][50];
} pfm_hdr;

/* ACIS SAT version: "major.minor0" from the number that opens line 1. */
typedef struct sat_hdr {
    char version[16];
} sat_hdr;

/* The layouts are checked wherever the compiler can: C++, and C from C11
 * on (a C99 host still compiles the header, unchecked). */
#if defined(__cplusplus)
#define ZANITDI_STATIC_ASSERT static_assert
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZANITDI_STATIC_ASSERT _Static_assert
#endif
#ifdef ZANITDI_STATIC_ASSERT
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, prod_id) == 0, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, file_name) == 256, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, native_sys_id) == 512, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, preproc_ver) == 768, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, model_scale) == 1024, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, units_name) == 1032, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, file_date) == 1082, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, author) == 1132, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, author_org) == 1388, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(igs_hdr, iges_ver) == 1644, "igs_hdr layout");
ZANITDI_STATIC_ASSERT(sizeof(igs_hdr) == 1672, "igs_hdr size");
ZANITDI_STATIC_ASSERT(offsetof(vda_hdr, slot) == 0, "vda_hdr layout");
ZANITDI_STATIC_ASSERT(sizeof(((vda_hdr*)0)->slot[0]) == 80, "vda_hdr slot width");
ZANITDI_STATIC_ASSERT(sizeof(vda_hdr) == 1200, "vda_hdr size");
ZANITDI_STATIC_ASSERT(offsetof(pfm_hdr, version) == 0, "pfm_hdr layout");
ZANITDI_STATIC_ASSERT(offsetof(pfm_hdr, extra) == 50, "pfm_hdr layout");
ZANITDI_STATIC_ASSERT(sizeof(((pfm_hdr*)0)->extra[0]) == 50, "pfm_hdr slot width");
ZANITDI_STATIC_ASSERT(sizeof(pfm_hdr) == 200, "pfm_hdr size");
ZANITDI_STATIC_ASSERT(offsetof(sat_hdr, version) == 0, "sat_hdr layout");
ZANITDI_STATIC_ASSERT(sizeof(sat_hdr) == 16, "sat_hdr size");
#undef ZANITDI_STATIC_ASSERT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the Start and Global sections of the IGES file at path into *hdr.
 * *status: 0 when parameter 23 or the end of the Global section was
 * reached, -1 otherwise (fields of parameters read before the failure
 * stay written). */
ZANITDI_API void get_igs_hdr(const char* path, igs_hdr* hdr, int* status);

/* Reads lines 0 to 19 of the VDA-FS file at path into *hdr. *status: 0
 * when all 20 lines were read; -1 otherwise (slots of the lines read so
 * far stay written; a first line that fails its count check writes none). */
ZANITDI_API void get_vda_hdr(const char* path, vda_hdr* hdr, int* status);

/* Reads the first 512 bytes of the pfm file at path into *hdr. *status: 0
 * on success; -1 with *hdr untouched when the file cannot be opened or
 * holds fewer than 512 bytes. */
ZANITDI_API void get_pfm_hdr(const char* path, pfm_hdr* hdr, int* status);

/* Removes duplicate points, curves and surfaces from the host's model
 * database (conventions 6 and 8). Must not run on two threads at once; an
 * overlapping call returns at once and changes nothing. */
ZANITDI_API void di_deldup(void);

#ifdef __cplusplus
} /* extern "C" */

#include "zan_cstringt.h"

#include <string>

/* The system's wide-character string: the type of every path argument.
 * It adds no data to its base. */
class CZanString : public CStringT<wchar_t> {
public:
    CZanString() = default;
    CZanString(const CStringT<wchar_t>& s) : CStringT<wchar_t>(s) {}
    CZanString(wchar_t ch, int count) : CStringT<wchar_t>(ch, count) {}
    CZanString(const char* text) : CStringT<wchar_t>(text) {}
    CZanString(const unsigned char* text) : CStringT<wchar_t>(text) {}
    CZanString(const wchar_t* text) : CStringT<wchar_t>(text) {}
    CZanString(const wchar_t* text, int length) : CStringT<wchar_t>(text, length) {}
    CZanString(std::string text) : CStringT<wchar_t>(text.c_str()) {}
    CZanString(const std::wstring& text) : CStringT<wchar_t>(text.c_str(), static_cast<int>(text.size())) {}
    CZanString(const CZanString&) = default;
    CZanString& operator=(const CZanString&) = default;
    virtual ~CZanString() {}

    /* Members defined inside the library and exported by it. */

    /* Loads string resource id; with switch_module set, from the module
     * that the library's resource manager names. */
    ZANITDI_API CZanString(unsigned int resource_id, bool switch_module);

    /* The text in the system's ANSI code page, in one library-wide buffer
     * that the next GetMultiByte call (on any string) replaces. Never
     * free it. A character the code page lacks becomes '?'; when memory
     * runs out the text is empty. */
    ZANITDI_API const char* GetMultiByte() const;
};

/* The exported, data-less class. Any instance serves. */
class ZANITDI_API CItDiUtils {
public:
    /* Each returns the Status of the reader named in its comment. */
    int GetIgesHeader(CZanString path, igs_hdr* hdr); /* get_igs_hdr */
    int GetVdaHeader(CZanString path, vda_hdr* hdr);  /* get_vda_hdr */
    int GetPfmHeader(CZanString path, pfm_hdr* hdr);  /* get_pfm_hdr */
    int GetSatHeader(CZanString path, sat_hdr* hdr);  /* the SAT reader, not
                                                         exported itself */
    /* Same as di_deldup(). */
    void StDelDupEntities();
    /* Copies nothing; returns *this. */
    CItDiUtils& operator=(const CItDiUtils& other);
};
#endif /* __cplusplus */

#endif /* ZANITDI_H */
