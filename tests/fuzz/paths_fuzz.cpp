// The path rule for engine paths and the client's download names, on any text: whatever
// normalizedInside() accepts stays inside the folder it is joined to, judged by a rule of
// this file's own (resolving ".." lexically below a made-up root), and it agrees with
// staysInside(), is already in normal form, and holds no character the rule refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/paths.h"

namespace {

[[noreturn]] void fail(const char* why) {
    std::fputs(why, stderr);
    std::abort();
}

// The components of a path split at "\" and "/".
template <typename F>
void eachComponent(std::string_view path, F visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            visit(path.substr(start, i - start));
            start = i + 1;
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> normal = ravizo::normalizedInside(text);
    if (normal.has_value() != ravizo::staysInside(text)) fail("the two rules disagree\n");

    bool climbs = false;
    eachComponent(text, [&](std::string_view part) { climbs |= part == ".."; });
    if (!normal) return 0;
    if (climbs) fail("accepted a \"..\" component\n");

    const std::string& out = *normal;
    if (out.starts_with('\\') || out.ends_with('\\')) fail("separator at an end\n");
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7F || c == '/') fail("refused character kept\n");
    // ':' is an ordinary character on Linux; only a drive form may not lead a part.
    eachComponent(out, [&](std::string_view part) {
        const unsigned char first = part.empty() ? 0 : static_cast<unsigned char>(part[0]);
        if (part.size() >= 2 && part[1] == ':' &&
            ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
            fail("drive form kept\n");
    });
    eachComponent(out, [&](std::string_view part) {
        if (!out.empty() && (part.empty() || part == "." || part == ".."))
            fail("empty, \".\" or \"..\" component kept\n");
    });
    if (ravizo::normalizedInside(out) != out) fail("not idempotent\n");

    // Joined to a folder, the path resolved lexically is that folder or below it.
    std::string native = out;
    for (char& c : native)
        if (c == '\\') c = '/';
    const std::filesystem::path root = "/srv/storage/ALICE/Disk";
    const std::filesystem::path joined = (root / native).lexically_normal();
    const std::string resolved = joined.string();
    if (resolved != root.string() && resolved != root.string() + "/" &&
        !resolved.starts_with(root.string() + "/"))
        fail("resolves outside the folder\n");
    return 0;
}
