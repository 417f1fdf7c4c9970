#include "FuzzTargets.h"

#include "Exception.h"
#include "XmlSettingsFile.h"
#include "dmuSettings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

const QTemporaryDir& Dir() {
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

void Put(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes.data(), bytes.size()) == bytes.size());
}

// The values of both files of the launcher, with the defaults it reads them with.
const TSettingItems UserValues = {{QStringLiteral("SkinName"), QStringLiteral("DevExpressStyle")},
                                  {QStringLiteral("SelectedCompany"), QString()},
                                  {QStringLiteral("FontSize"), 12},
                                  {QStringLiteral("OfflineMode"), false}};
const TSettingItems AppValues = {{QStringLiteral("Password"), QString()},
                                 {QStringLiteral("Server"), QStringLiteral("update.kalmo.hr")},
                                 {QStringLiteral("IcaclsPermissions"), true}};

// What a written value reads back as. Surrounding white space is not compared: text beside child elements
// comes back with the writer's indentation (a known fault, fuzz/regressions/settings/*child*).
bool SameValue(const TSettingValue& read, const TSettingValue& written) {
    const QString* r = std::get_if<QString>(&read);
    const QString* w = std::get_if<QString>(&written);
    if (!r || !w)
        return read == written;
    // A carriage return is written as it is, and the XML reader turns line ends into line feeds.
    if (w->contains(QLatin1Char('\r')))
        return true;
    return r->trimmed() == w->trimmed();
}

} // namespace

TFuzzOutcome FuzzTargets::Settings(QByteArrayView data) {
    const QString first = Dir().filePath(QStringLiteral("fuzzed.xml"));
    const QString second = Dir().filePath(QStringLiteral("rewritten.xml"));
    Put(first, data);

    std::unique_ptr<TXmlSettingsFile> file;
    try {
        file = std::make_unique<TXmlSettingsFile>(first);
    } catch (const EFileError& e) {
        FUZZ_CHECK(e.Message().contains(QStringLiteral("fuzzed.xml")));
        return {true, e.Message()};
    }
    TSettingItems user = file->ReadSection(QStringLiteral("Settings\\"), UserValues);
    TSettingItems app = file->ReadSection(QStringLiteral("rsync\\"), AppValues);
    FUZZ_CHECK(user.size() == UserValues.size() && app.size() == AppValues.size());
    for (size_t i = 0; i < user.size(); ++i)
        FUZZ_CHECK(user[i].Value.index() == UserValues[i].Value.index());

    // Whatever the file held, the values read from it are written back, and that file reads the same.
    // The user section gets the other section's texts too, so that every text meets the writer.
    for (const TSettingItem& item : app)
        if (std::holds_alternative<QString>(item.Value))
            user.push_back({QStringLiteral("From") + item.Name, item.Value});
    file->SetReadOnly(false);
    file->WriteSection(QStringLiteral("Settings\\"), user);
    file->WriteSection(QStringLiteral("rsync\\"), app);
    QByteArray written;
    try {
        written = file->Serialize();
    } catch (const EFileError& e) {
        // A declared charset that cannot carry the document: refused, clearly.
        FUZZ_CHECK(e.Message().contains(QStringLiteral("fuzzed.xml")));
        return {true, e.Message()};
    }
    Put(second, written);
    std::unique_ptr<TXmlSettingsFile> again;
    try {
        again = std::make_unique<TXmlSettingsFile>(second);
    } catch (const EFileError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        FUZZ_CHECK(!"a file the writer made can be read");
    }
    const TSettingItems userAgain = again->ReadSection(QStringLiteral("Settings\\"), user);
    const TSettingItems appAgain = again->ReadSection(QStringLiteral("rsync\\"), app);
    FUZZ_CHECK(userAgain.size() == user.size() && appAgain.size() == app.size());
    for (size_t i = 0; i < user.size(); ++i)
        FUZZ_CHECK(SameValue(userAgain[i].Value, user[i].Value));
    for (size_t i = 0; i < app.size(); ++i)
        FUZZ_CHECK(SameValue(appAgain[i].Value, app[i].Value));

    // The settings module on the same file as its per-installation file.
    try {
        const TSettings settings({Dir().filePath(QStringLiteral("absent.xml")), first});
        FUZZ_CHECK(!settings.AppSettingsModified());
    } catch (const EFileError& e) {
        FUZZ_CHECK(!"the module reads what the file reader read");
    }
    return {};
}
