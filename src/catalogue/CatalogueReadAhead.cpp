#include "CatalogueReadAhead.h"

#include "CatalogueIndex.h"
#include "CatalogueReader.h"
#include "CatalogueStore.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QFileInfo>
#include <QLocale>
#include <mutex>

void TReadAhead::Work(const QString& userFile, const std::shared_ptr<TTextStore>& store) {
    Platform::PrefaultHeap(std::size_t{1} << 20); // about what a catalogue of a thousand companies fills
    try {
        TIndexedReading indexed(Path, TdmMain::IndexFileFor(userFile, Path));
        Usable = ReadIndexedOrInPieces(indexed, {Companies, SSO, Hidden, Used}, store, [this] {
            Companies.Clear();
            SSO = false;
            Hidden.clear();
            Used.clear();
        });
    } catch (...) {
        // Reading again in the usual way reports it.
    }
    if (!Usable)
        return;
    TlnCompany* first = Companies.FindCompany(TSettings::StoredSelectedCompany(userFile));
    if (!first && Companies.Count() > 0)
        first = Companies.GetItem(0);
    try {
        if (first)
            first->Groups();
    } catch (...) {
        // It stays unbuilt and says so again where the window asks for it.
    }
}

namespace {

std::mutex ReadAheadMutex;
std::unique_ptr<TReadAhead> Ahead;

} // namespace

std::unique_ptr<TReadAhead> TakeReadAhead(const QString& file) {
    const std::lock_guard<std::mutex> lock(ReadAheadMutex);
    if (!Ahead || Ahead->Path != QFileInfo(file).absoluteFilePath())
        return nullptr;
    return std::move(Ahead);
}

void TdmMain::ReadAhead(const QString& catalogueFile, const QString& userFile) {
    const std::lock_guard<std::mutex> lock(ReadAheadMutex);
    if (Ahead)
        return;
    auto ahead = std::make_unique<TReadAhead>();
    ahead->Path = QFileInfo(catalogueFile).absoluteFilePath();
    // A file that cannot be read is left to the module, which says why; the reading is used only while the
    // path still leads to the file that was read.
    std::unique_ptr<QFile> file;
    try {
        file = OpenCatalogue(ahead->Path);
    } catch (const EFileError&) {
    }
    if (!file)
        return;
    ahead->Stamp = Platform::IdentityOf(file->handle());
    if (Platform::IdentityOf(ahead->Path) != ahead->Stamp)
        return;
    // The system locale (numbers in "visible") is set up here, so that the worker only reads it.
    QLocale::system();
    // The file is opened here and only read by the worker, which is joined before anyone else uses it.
    TReadAhead* raw = ahead.get();
    raw->Worker = std::thread(&TReadAhead::Work, raw, userFile,
                              std::make_shared<TTextStore>(std::move(file), QFileInfo(raw->Path).fileName()));
    Ahead = std::move(ahead);
}

void TdmMain::DropReadAhead() {
    std::unique_ptr<TReadAhead> ahead; // its end waits for the worker, outside the lock
    {
        const std::lock_guard<std::mutex> lock(ReadAheadMutex);
        ahead = std::move(Ahead);
    }
}
