// Chief header of the PPD engine: the parsed PPD records with the package's
// own keywords, and the ppd* API (reading, marking, conflicts, page sizes,
// feature emission and the PJL job header).
#ifndef OVK_PPD_H
#define OVK_PPD_H

#include <cstdio>
#include <memory>

namespace ovk {

// Sizes of the fixed text fields: names hold 40 characters, texts 80.
constexpr int PPD_NAME_SIZE = 41;
constexpr int PPD_TEXT_SIZE = 81;
// Longest statement the reader keeps; the rest of a longer one is skipped.
constexpr int PPD_STATEMENT_MAX = 65535;
// Most choices that ppdCollect gathers in one call.
constexpr int PPD_COLLECT_MAX = 1000;

// User-interface type of an option (PpdOption::ui).
enum {
    PPD_UI_BOOL = 0,
    PPD_UI_PICK_ONE = 1,
    PPD_UI_PICK_MANY = 2,
};

// Where an option's code goes (PpdOption::section).
enum {
    PPD_SECTION_ANY = 0,
    PPD_SECTION_DOCUMENT = 1,
    PPD_SECTION_EXIT = 2,
    PPD_SECTION_JCL = 3,
    PPD_SECTION_PAGE = 4,
    PPD_SECTION_PROLOG = 5,
};

// Colour spaces (PpdFile::color_space).
enum {
    PPD_COLOR_CMYK = -4,
    PPD_COLOR_CMY = -3,
    PPD_COLOR_GRAY = 1,
    PPD_COLOR_RGB = 3,
    PPD_COLOR_RGBK = 4,
    PPD_COLOR_N = 5,
};

// Why the last ppdOpen* call failed (ppdLastError).
enum PpdStatus {
    PPD_STATUS_OK = 0,
    PPD_STATUS_NO_INPUT,        // null stream or path, negative descriptor, file not readable
    PPD_STATUS_READ_ERROR,      // reading the input failed part way
    PPD_STATUS_NOT_PPD,         // empty, or first statement is not PPD-Adobe 4.x
    PPD_STATUS_MISSING_VALUE,   // statement without the value it needs
    PPD_STATUS_NESTED_GROUP,    // OpenGroup inside an open group
    PPD_STATUS_BAD_ORDER,       // order statement is not a number and two words
    PPD_STATUS_BAD_CONSTRAINT,  // constraint of exactly one word
    PPD_STATUS_BAD_CUSTOM_SIZE, // CustomPageSize True without PageSize Custom
    PPD_STATUS_NO_MEMORY,
};

struct PpdOption;
struct PpdIndex;

struct PpdChoice {
    char marked;                 // 1 when chosen
    char choice[PPD_NAME_SIZE];  // choice keyword
    char text[PPD_TEXT_SIZE];    // label
    char* code;                  // code sent to the printer, or null
    PpdOption* parent;           // option holding the choice
};

struct PpdOption {
    char conflicted;                     // set by ppdConflicts
    char keyword[PPD_NAME_SIZE];         // main keyword, without "*"
    char default_choice[PPD_NAME_SIZE];  // from Default<keyword>
    char text[PPD_TEXT_SIZE];            // label
    int ui;                              // PPD_UI_*
    int section;                         // PPD_SECTION_*
    float order;                         // from OrderDependency
    int num_choices;
    PpdChoice* choices;
};

struct PpdGroup {
    char name[PPD_NAME_SIZE];  // group keyword: "General", "Extra", "JCL" for the reader's own
    char text[PPD_TEXT_SIZE];  // label shown to the user
    int num_options;
    PpdOption* options;
    int num_subgroups;  // always 0: the reader keeps no subgroups
    PpdGroup* subgroups;
};

struct PpdSize {
    int marked;                   // 1 for the size of the marked PageSize/PageRegion choice
    char name[PPD_NAME_SIZE];     // page-size name, e.g. "A4"
    char text[PPD_TEXT_SIZE];     // translation text of the creating statement
    char keyword[PPD_NAME_SIZE];  // keyword of the creating statement
    float width, length;          // paper dimensions in points
    float left, bottom, right, top;  // imageable area
    int gdi_band;                 // band width in pixels; 0: none given, the renderer's default applies
};

struct PpdConstraint {
    char option1[PPD_NAME_SIZE];
    char choice1[PPD_NAME_SIZE];  // empty: any choice
    char option2[PPD_NAME_SIZE];
    char choice2[PPD_NAME_SIZE];  // empty: any choice
};

struct PpdEmulator {
    char name[PPD_NAME_SIZE];
    char* start;  // hex decoded, or null
    char* stop;   // hex decoded, or null
};

struct PpdFont {
    char encoding[PPD_NAME_SIZE];
    char version[PPD_NAME_SIZE];
    char charset[PPD_NAME_SIZE];
    int on_disk;  // 1 "Disk", 0 "ROM"
};

struct PpdProfile {
    char resolution_name[PPD_NAME_SIZE];
    char media_type[PPD_NAME_SIZE];
    float density;
    float gamma;
    float matrix[3][3];
};

struct PpdQuery {
    char keyword[PPD_NAME_SIZE];  // keyword after "*?"
    char* code;                   // query code between its quotes
};

struct PpdFile {
    int language_level;
    int color_device;
    int variable_paper_size;
    int accurate_screens;
    int contone_only;
    int landscape_orientation;
    int model_number;
    int manual_copies;
    int throughput;
    float file_version;
    int color_space;
    char* job_patches;
    int num_emulators;
    PpdEmulator* emulators;
    char* jcl_begin;
    char* jcl_to_ps;
    char* jcl_end;
    char* language_encoding;
    char* language_version;
    char* model_name;
    char* tt_rasterizer;
    char* manufacturer;
    char* product;
    char* nick_name;
    char* short_nick_name;
    char* orvex_identify;
    char* orvex_language;
    char* orvex_url;
    int orvex_priority;
    int num_groups;
    PpdGroup* groups;
    int num_sizes;
    PpdSize* sizes;
    int num_keyword_sizes;
    PpdSize* keyword_sizes;
    float custom_min[2];
    float custom_max[2];
    float custom_margins[4];
    int num_constraints;
    PpdConstraint* constraints;
    int num_fonts;
    char** fonts;
    PpdFont* font_records;
    int num_profiles;
    PpdProfile* profiles;
    int num_filters;
    char** filters;
    int flip_duplex;
    int num_queries;
    PpdQuery* queries;
    PpdIndex* index;  // lookup tables built by the reader; private to the engine
};

// ---------------------------------------------------------------------------
// Reading and freeing
// ---------------------------------------------------------------------------

// Reads a whole PPD stream; null when it is not a valid PPD file of version 4.
PpdFile* ppdOpen(FILE* fp);
// Reads a PPD from a descriptor, which stays open and the caller's.
PpdFile* ppdOpenFd(int fd);
// Reads the PPD file at path.
PpdFile* ppdOpenFile(const char* path);
// Frees a PPD record and everything it owns; null does nothing.
void ppdClose(PpdFile* ppd);
// Why the last open in this thread failed, and the line of the statement.
PpdStatus ppdLastError(int* line);
// English text for a status.
const char* ppdErrorString(PpdStatus status);

// Deleter for holding a PpdFile in a std::unique_ptr.
struct PpdCloser {
    void operator()(PpdFile* ppd) const { ppdClose(ppd); }
};
using PpdFilePtr = std::unique_ptr<PpdFile, PpdCloser>;

// ---------------------------------------------------------------------------
// Lookups, marking and conflicts
// ---------------------------------------------------------------------------

// The first option with that keyword (any case), in group order.
PpdOption* ppdFindOption(PpdFile* ppd, const char* keyword);
// The first choice of the option with that keyword (any case).
PpdChoice* ppdFindChoice(PpdOption* option, const char* choice);
// The first marked choice of the option with that keyword.
PpdChoice* ppdFindMarkedChoice(PpdFile* ppd, const char* keyword);
// The first group whose label equals label (any case).
PpdGroup* ppdFindGroup(PpdFile* ppd, const char* label);
// The marked flag of that choice; 0 when the file lacks it.
int ppdIsMarked(PpdFile* ppd, const char* keyword, const char* choice);
// Marks a choice (and its coupled options); returns the number of conflicts.
int ppdMarkOption(PpdFile* ppd, const char* keyword, const char* choice, int clear_unknown);
// Marks the default choice of every option but PageRegion.
void ppdMarkDefaults(PpdFile* ppd);
// 1 when every option that needs a choice has one.
int ppdAreAllMarked(PpdFile* ppd);
// Flags the options of violated constraints; returns how many are violated.
int ppdConflicts(PpdFile* ppd);

// ---------------------------------------------------------------------------
// Page sizes and feature emission
// ---------------------------------------------------------------------------

// The marked size (null name), the custom size ("Custom.WxH[unit]") or the named size.
PpdSize* ppdPageSize(PpdFile* ppd, const char* name);
// Width of the size ppdPageSize finds, 0 when none.
float ppdPageWidth(PpdFile* ppd, const char* name);
// Length of the size ppdPageSize finds, 0 when none.
float ppdPageLength(PpdFile* ppd, const char* name);
// The page size whose imageable area best fits the box (x1, y1)-(x2, y2).
PpdSize* ppdFindPageSize(PpdFile* ppd, float x1, float y1, float x2, float y2);
// Marked choices of one section sorted by order; *choices is malloc'd (caller frees) or null.
int ppdCollect(PpdFile* ppd, int section, PpdChoice*** choices);
// Writes the code of the marked choices of a section; 0, or -1 when a write failed.
int ppdEmit(PpdFile* ppd, FILE* fp, int section);
// The same on a descriptor.
int ppdEmitFd(PpdFile* ppd, int fd, int section);
// Writes the PJL job header, the JCL choices and the switch to PostScript; always 0.
int ppdEmitJCL(PpdFile* ppd, FILE* fp, int job_id, const char* user, const char* title);

}  // namespace ovk

#endif
