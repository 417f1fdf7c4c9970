#pragma once

// One XML settings file: a document read once from disk, typed values addressed by section and name,
// and the whole document written back on request.

#include <QByteArray>
#include <QString>
#include <memory>
#include <variant>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

// The type of a value follows the alternative it holds.
using TSettingValue = std::variant<QString, int, bool>;

struct TSettingItem {
    QString Name;
    TSettingValue Value;
};
using TSettingItems = std::vector<TSettingItem>;

class TXmlSettingsFile {
public:
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Reads the file; a missing file gives an empty document with the root element rootName.
    // Throws EFileError when the file cannot be read or parsed. Starts in the read-only state.
    explicit TXmlSettingsFile(const QString& fileName,
                              const QString& rootName = QStringLiteral("Configuration"));
    ~TXmlSettingsFile();
    TXmlSettingsFile(const TXmlSettingsFile&) = delete;
    TXmlSettingsFile& operator=(const TXmlSettingsFile&) = delete;

    const QString& FileName() const { return FFileName; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // The file existed and carried the file system's read-only mark when it was read.
    bool PhysicallyReadOnly() const { return FPhysicallyReadOnly; }
    // A file this object creates is readable by every user (mode 0644) whatever the umask, so that every
    // user's program can read an installation's file that an administrator wrote.
    void SetReadableByAllWhenCreated(bool value) { FReadableByAll = value; }
    bool ExistedOnDisk() const { return FExisted; }

    // One value per item; each default's alternative gives the type. A negative FormVersion gives all
    // defaults.
    TSettingItems ReadSection(const QString& sectionPath, const TSettingItems& defaults) const;
    // Puts FormVersion 0 and the values into the document; skipped while read-only.
    void WriteSection(const QString& sectionPath, const TSettingItems& values);
    // Rewrites the file atomically. Returns false when skipped because of a read-only state;
    // throws EFileError when the write fails (the old file stays as it was).
    bool WriteFile();

    // Sets the encoding named by the XML declaration, adding a declaration when there is none.
    void SetDeclaredEncoding(const QString& charset);
    // The charset the file will be written in.
    QString WriteEncoding() const;
    // The exact bytes WriteFile would write.
    QByteArray Serialize() const;

    // Value rules, exposed for their own sake.
    static QString DecodeText(const QString& raw);
    static QString EscapeText(const QString& text);
    static int ParseInteger(const QString& text);
    static bool ParseBoolean(const QString& text);
    static QString ElementName(const QString& name);

private:
    enum class TDetected { Utf8, Utf16, EightBit };

    void Load();
    pugi::xml_node Root() const;
    pugi::xml_node Section(const QString& sectionPath) const;
    TSettingValue ReadValue(const pugi::xml_node& section, const QString& name,
                            const TSettingValue& def) const;

    QString FFileName;
    QString FRootName;
    std::unique_ptr<pugi::xml_document> FDoc;
    bool FReadOnly = true;
    bool FPhysicallyReadOnly = false;
    bool FReadableByAll = false;
    bool FExisted = false;
    TDetected FDetected = TDetected::EightBit;
};
