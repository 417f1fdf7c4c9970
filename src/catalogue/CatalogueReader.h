#pragma once

// Reading a catalogue's text into the model: in pieces, each company keeping where its element lies and
// building its groups when first asked, or the whole text at once, which reports any error. For this
// library's own sources.

#include "CatalogueIndex.h"
#include "CatalogueText.h"
#include "lnClasses.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <vector>

class TTextStore;

// Where a reading puts what it finds.
struct TCatalogueOut {
    TlnCompanyList& Companies;
    bool& SSO;
    QStringList& Hidden;
    QStringList& Used;
};

// The companies marked hidden leave the list once the whole catalogue has been read.
void DropHidden(TlnCompanyList& companies, const QStringList& hidden);

// Tells a changed text apart; the values are only compared within one process.
size_t TextHash(QByteArrayView text);

// Where the element of each company of one reading lies in the catalogue text, and which company it starts
// from: everything needed to build any company's groups later as reading it at once would have. A company
// that starts from a template gets the template's contents as they stand after the template's own element,
// so a chain of templates is walked from its start, each element parsed once; the contents reached last are
// kept, so that the companies of a chain built in file order each add only their own element.
class TCompanySources {
public:
    struct TEntry {
        qint64 Begin = 0; // decoded offsets: the element starts at Begin and ends at or before Bound
        qint64 Bound = 0;
        // Of the element's text as read. A company that came from an index has none until it is first
        // built: the text is then taken as read while the file is still the one the index was made from.
        mutable std::optional<size_t> Hash;
        int Template = -1; // the entry of the company it names as its template
        // Whether the element has groups of its own; without them a company's contents are its template's.
        bool Groups = true;
        // An application whose remote directory cannot be derived: copying this company fails.
        bool Underivable = false;
        // The last entry of the chain up to this one that has groups of its own, or -1.
        int Base = -1;
    };

    // Where an entry not yet added comes from, when the entries are taken one by one as they are needed
    // (from an index): its Template, if any, must be an earlier entry. May raise.
    using TLoader = std::function<TEntry(int index)>;

    explicit TCompanySources(std::shared_ptr<const TTextStore> store, TLoader loader = nullptr)
        : FStore(std::move(store)), FLoad(std::move(loader)) {}

    int Add(TEntry entry) {
        const int index = static_cast<int>(FEntries.size());
        entry.Base = entry.Groups ? index : entry.Template >= 0 ? FEntries[entry.Template].Base : -1;
        FEntries.push_back(entry);
        return index;
    }
    const TEntry& At(int index) const { return FLoad ? Loaded(index) : FEntries[index]; }
    TEntry& At(int index) { return FEntries[index]; } // of entries added

    // Adds the groups of entry index to company, whose group list is empty.
    void Fill(int index, TlnCompany& company) const {
        const TEntry& entry = At(index);
        // What it takes from its template: the contents up to the last element of the chain with groups.
        const int from = entry.Groups ? Before(index) : entry.Base;
        if (from >= 0) {
            BuildUpTo(from);
            const QString udl = company.UDL();
            company.CopyFrom(&FBuilt);
            company.SetUDL(udl);
        }
        if (entry.Groups)
            AddOwnGroups(index, company);
    }

private:
    // The entry whose contents a company with groups of its own starts from, or -1.
    int Before(int index) const {
        const int t = At(index).Template;
        return t >= 0 ? At(t).Base : -1;
    }

    // Makes FBuilt hold the contents of entry target, starting from what it holds when that lies on the way.
    void BuildUpTo(int target) const {
        std::vector<int> chain;
        int at = target;
        for (; at >= 0 && at != FBuiltIndex; at = Before(at))
            chain.push_back(at);
        if (chain.empty())
            return;
        FBuiltIndex = -1; // until it is whole again
        if (at < 0)
            FBuilt.Groups().Clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            AddOwnGroups(*it, FBuilt);
        FBuiltIndex = target;
    }

    void AddOwnGroups(int index, TlnCompany& company) const;
    // The entry from the loader, and those of its chain of templates, the first time each is asked for.
    const TEntry& Loaded(int index) const;

    std::shared_ptr<const TTextStore> FStore;
    std::vector<TEntry> FEntries;
    TLoader FLoad;
    mutable std::unordered_map<int, TEntry> FLoaded; // its references stay valid as it grows
    // The contents of entry FBuiltIndex, its own applications as read; -1: none.
    mutable TlnCompany FBuilt;
    mutable int FBuiltIndex = -1;
};

// One company's contents: its entry among the sources of its reading.
class TCompanySource : public TlnCompanyContents {
public:
    TCompanySource(std::shared_ptr<const TCompanySources> sources, int index)
        : FSources(std::move(sources)), FIndex(index) {}
    void Fill(TlnCompany& company) const override { FSources->Fill(FIndex, company); }

private:
    std::shared_ptr<const TCompanySources> FSources;
    int FIndex;
};

// Reads the catalogue text piece by piece: each piece is parsed on its own, inside an element named like
// the document element, so the parser sees what it would see in the whole text. Companies keep where
// their element lies and build their groups when first asked. Anything out of the ordinary (any parse
// fault, a catalogue error) sends the caller back to reading the whole text at once, which reports it.
class TCatalogueReader {
public:
    TCatalogueReader(TCatalogueOut out, std::shared_ptr<TTextStore> store)
        : FDm(out), FStore(std::move(store)), FSources(std::make_shared<TCompanySources>(FStore)) {}

    // False: read the whole text instead (the module is then to be cleared first).
    bool Read();
    // After a reading that succeeded: what the next reading of the same file can start from (without the
    // file's name and stamp); nothing when a company had to be built at once.
    std::optional<TCatalogueIndex> Index() const;

private:
    // Small pieces keep the parser's memory and the buffers small: each page they first touch costs a
    // fault, and at 256 KiB those faults took a third of the reading.
    static constexpr qint64 PieceSize = 64 * 1024;

    // Where the bytes read and not yet decoded (carry, of which the bytes before fresh were looked at
    // before) are cut for decoding, so that a decoder could start afresh after them: after the last line
    // break, or when there is none after the last '>', wherever the decoder allows it. -1: not yet.
    qsizetype Cut(const CatalogueText::TUtf8Decoder& decoder, QByteArrayView carry, qsizetype fresh,
                  qint64 raw) const;
    // Walks the element children of root up to (not including) last; false on a catalogue error.
    bool ReadChildren(const pugi::xml_node& root, const pugi::xml_node& last, const char* buffer,
                      qint64 bufferStart, qint64 textEnd);
    TlnCompany* ReadCompany(const pugi::xml_node& element, qint64 begin, qint64 bound, size_t hash);
    // Notes a company as hidden when it is, and keeps it for the index.
    void Record(const pugi::xml_node& element, TlnCompany* company, qint64 begin, qint64 bound);
    // Duplicate application names (possibly) and applications without a remote directory.
    void Check(const pugi::xml_node& element, bool& duplicates, bool& underivable);

    TCatalogueOut FDm;
    std::shared_ptr<TTextStore> FStore;
    QByteArray FPending;      // decoded text not yet read, from a child of the document element on
    QByteArray FParse;        // the piece being parsed, which the parser writes into
    qint64 FPendingStart = 0; // its decoded offset
    std::string FPrefix;      // the document element's start tag, once inside it
    std::shared_ptr<TCompanySources> FSources;
    QHash<const TlnCompany*, int> FEntries; // each company's entry in FSources
    std::vector<size_t> FKeys;
    std::vector<TCatalogueIndex::TCompany> FIndexed;
    bool FAllLazy = true;
};

// Reads the whole text at once; raises the first error with its line and column in sourceName.
void ReadWholeText(const QByteArray& bytes, const QString& sourceName, TCatalogueOut out);
