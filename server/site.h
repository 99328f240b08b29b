// The page's files, read once at start and kept in memory with their gzip form: served
// with their types, compressed for a browser that takes gzip, and revalidated by ETag.
#pragma once

#include <map>
#include <string>

struct SiteFile {
    std::string type, body, gzipped, etag;
};

struct Site {
    std::string folder;
    std::map<std::string, SiteFile> files;  // by path from the folder, "index.html"
};

// Read every regular file under `folder` (none when it is empty). False with a message.
bool site_load(const std::string& folder, Site* site, std::string* error);
// The file for a request path ("/" is index.html); nullptr when there is none.
const SiteFile* site_find(const Site& site, const std::string& path);
