#pragma once

// How the catalogue is parsed and how names and values are found in it: the launcher's reader and the
// catalogue check both follow these rules, so that the check reads a catalogue as the launcher does. For this
// library's own sources.

#include <QString>

#include <cstring>
#include <pugixml.hpp>

namespace CatalogueRules {

// The parse of a whole catalogue.
inline constexpr unsigned ParseFlags = pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                                       pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_doctype |
                                       pugi::parse_fragment;

// ASCII letters only: the names the reader looks for are all ASCII.
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether a name, without its namespace prefix, is the wanted one (written in lower case): ASCII letters in
// any case, or exactly.
inline bool NameIs(const char* name, const char* wanted, bool ignoreCase) {
    const auto same = [ignoreCase](const char*& n, const char*& w) {
        for (; *n && *w; ++n, ++w)
            if ((ignoreCase ? AsciiLower(*n) : *n) != *w)
                return false;
        return *n == *w;
    };
    if (!ignoreCase && std::strcmp(name, wanted) == 0)
        return true;
    const char* n = name;
    const char* w = wanted;
    if (same(n, w))
        return true;
    // Names hold no colon, so a prefix can only end after where the comparison stopped.
    const char* colon = std::strrchr(n, ':');
    if (!colon)
        return false;
    n = colon + 1;
    w = wanted;
    return same(n, w);
}

// Like QString::fromUtf8, but a leading U+FEFF is kept: values are taken exactly as written.
QString FromUtf8(const char* s);

// Character data alone, with something in it besides white space; anything else reads as empty.
QString ElementValue(const pugi::xml_node& element);

// The last child element of that name, ASCII case ignored.
pugi::xml_node LastChild(const pugi::xml_node& element, const char* name);

// The value of that child (see LastChild), unquoted; empty without one.
QString ChildValue(const pugi::xml_node& element, const char* name);

// The first attribute of that name, case ignored, as written.
QString Attribute(const pugi::xml_node& element, const char* name);

} // namespace CatalogueRules
