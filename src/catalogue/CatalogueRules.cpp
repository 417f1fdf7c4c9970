/*
 * Looks up names and values in a parsed catalogue. A child is found by NameIs, and the last match
 * wins. Its value counts only when it is a single non-blank text node, and Unquote then strips its
 * quoting. Attributes take the first match, exactly as written.
 */
#include "CatalogueRules.h"

#include "CatalogueText.h"

namespace CatalogueRules {

QString FromUtf8(const char* s) {
    // Decoding after the three mark bytes and prepending U+FEFF keeps the mark, which fromUtf8
    // alone would not return.
    if (std::strncmp(s, "\xEF\xBB\xBF", 3) == 0)
        return QChar(0xFEFF) + QString::fromUtf8(s + 3);
    return QString::fromUtf8(s);
}

QString ElementValue(const pugi::xml_node& element) {
    const pugi::xml_node only = element.first_child();
    // A childless element, a child element or comment, or text split by CDATA into two nodes all
    // read as empty.
    if (!only || only.type() != pugi::node_pcdata || only.next_sibling())
        return {};
    QString value = FromUtf8(only.value());
    for (const QChar c : value)
        if (!c.isSpace())
            return value;
    return {};
}

pugi::xml_node LastChild(const pugi::xml_node& element, const TName& name) {
    pugi::xml_node found;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && NameIs(child.name(), name))
            found = child;
    return found;
}

QString ChildValue(const pugi::xml_node& element, const TName& name) {
    const pugi::xml_node child = LastChild(element, name);
    return child ? CatalogueText::Unquote(ElementValue(child)) : QString();
}

QString Attribute(const pugi::xml_node& element, const TName& name) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (NameIs(a.name(), name))
            return FromUtf8(a.value());
    return {};
}

} // namespace CatalogueRules
