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

// A name the reader looks for, in lower case, and whether it is found in any ASCII case or only so.
struct TName {
    const char* Text;
    bool IgnoreCase;
};

// Every element and attribute name the catalogue is read by.
namespace Names {
inline constexpr TName Sso{"sso", true};
inline constexpr TName Company{"company", true};
inline constexpr TName Firma{"firma", true};
inline constexpr TName Udl{"udl", true};
inline constexpr TName Group{"group", false};
inline constexpr TName Grupa{"grupa", true};
inline constexpr TName Application{"application", false};
inline constexpr TName Name{"name", true};
inline constexpr TName Aplikacija{"aplikacija", true};
inline constexpr TName Parameters{"parameters", true};
inline constexpr TName Rsync{"rsync", true};
inline constexpr TName RemoteDirectory{"remotedirectory", true};
// Attributes of a company.
inline constexpr TName Template{"template", true};
inline constexpr TName Visible{"visible", true};
} // namespace Names

// Which children of each element the reader looks at; and the attributes of a company.
inline constexpr TName CatalogueChildren[] = {Names::Sso, Names::Company};
inline constexpr TName CompanyChildren[] = {Names::Firma, Names::Udl, Names::Group};
inline constexpr TName GroupChildren[] = {Names::Grupa, Names::Application};
inline constexpr TName ApplicationChildren[] = {Names::Name, Names::Aplikacija, Names::Parameters,
                                                Names::Rsync};
inline constexpr TName RsyncChildren[] = {Names::RemoteDirectory};
inline constexpr TName CompanyAttributes[] = {Names::Template, Names::Visible};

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

inline bool NameIs(const char* name, const TName& wanted) {
    return NameIs(name, wanted.Text, wanted.IgnoreCase);
}

// Like QString::fromUtf8, but a leading U+FEFF is kept: values are taken exactly as written.
QString FromUtf8(const char* s);

// Character data alone, with something in it besides white space; anything else reads as empty.
QString ElementValue(const pugi::xml_node& element);

// The last child element of that name.
pugi::xml_node LastChild(const pugi::xml_node& element, const TName& name);

// The value of that child (see LastChild), unquoted; empty without one.
QString ChildValue(const pugi::xml_node& element, const TName& name);

// The first attribute of that name, as written.
QString Attribute(const pugi::xml_node& element, const TName& name);

} // namespace CatalogueRules
