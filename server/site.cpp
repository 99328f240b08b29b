/*
 * Loads a folder of web files into memory and answers request paths from that memory alone.
 * site_load walks the folder and gives each regular file its type, body, gzip form and tag, keyed
 * by its path relative to the folder. site_find turns a request path into such a key, so it must
 * follow a site_load and never touches the disk.
 */
#include "server/site.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string type_of(const std::string& path)
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // Only the last extension counts and its case matters: "app.js.map" looks up ".map" and
    // "A.PNG" looks up ".PNG", so both get the fallback type.
    const auto it = types.find(std::filesystem::path(path).extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The gzip form (RFC 1952) at the best compression; empty when it does not make the file smaller.
std::string gzip(const std::string& data)
{
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    // The buffer holds the worst case, so a single deflate call with Z_FINISH can complete the
    // stream.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END && out.size() < data.size() ? out : "";
}

std::string etag_of(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string tag = "\"";
    // Twelve digest bytes give 24 hex digits; the quotes around them are part of the ETag syntax.
    for (unsigned i = 0; i < 12; i++) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    return tag + "\"";
}

}  // namespace

bool site_load(const std::string& folder, Site* site, std::string* error)
{
    site->folder = folder;
    // Clearing destroys the old entries, so pointers from an earlier site_find end here.
    site->files.clear();
    if (folder.empty())
        return true;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        *error = folder + ": not a folder (the page is built by scripts/web-build.sh)";
        return false;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        if (!in) {
            *error = it->path().string() + ": cannot be read";
            return false;
        }
        SiteFile file;
        const std::string name = std::filesystem::relative(it->path(), folder).generic_string();
        file.type = type_of(name);
        file.body = data.str();
        file.gzipped = gzip(file.body);
        file.etag = etag_of(file.body);
        site->files.emplace(name, std::move(file));
    }
    // An error also ends the walk, so it is told apart from a normal finish here; files already
    // read stay in the map.
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    return true;
}

const SiteFile* site_find(const Site& site, const std::string& path)
{
    // Keys have no leading slash: "/docs/" becomes "docs/" and then "docs/index.html".
    std::string name = path.empty() || path == "/" ? "index.html" : path.substr(1);
    if (!name.empty() && name.back() == '/')
        name += "index.html";
    const auto it = site.files.find(name);
    return it == site.files.end() ? nullptr : &it->second;
}
