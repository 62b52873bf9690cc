// Owning handles for the GDAL objects the import makes, and GDAL's error
// messages kept for our own one-line errors instead of being printed.
#pragma once

#include <memory>
#include <string>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

struct DatasetCloser {
    void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct SrsReleaser {
    void operator()(void* srs) const { OSRRelease(srs); }
};
using Srs = std::unique_ptr<void, SrsReleaser>;

struct TransformDestroyer {
    void operator()(void* ct) const { OCTDestroyCoordinateTransformation(ct); }
};
using Transform = std::unique_ptr<void, TransformDestroyer>;

// A GDAL argument list ("-r", "average", ...).
struct Arguments {
    char** list = nullptr;
    Arguments() = default;
    Arguments(std::initializer_list<std::string> args) {
        for (const std::string& a : args) add(a);
    }
    void add(const std::string& a) { list = CSLAddString(list, a.c_str()); }
    ~Arguments() { CSLDestroy(list); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
};

// While it lives GDAL prints nothing; its last message is in gdalReason.
struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

// fallback, with GDAL's last message in brackets when it left one.
inline std::string gdalReason(const std::string& fallback) {
    std::string text = CPLGetLastErrorMsg();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? fallback : fallback + " (" + text + ")";
}
