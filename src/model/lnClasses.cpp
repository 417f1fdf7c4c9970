/*
 * Keeps the in-memory catalogue of companies, groups and applications in lists that own their
 * items and compare names without regard to letter case. A find scans the list, or, in a list of
 * 24 or more items, goes through a map from folded key to the first item that carries it. Each
 * item knows its owning list and an appending sequence number; a rename reports to the list
 * through Renamed, and IndexOf relies on the numbers rising along the list. Groups and companies
 * may hold contents handed over unread, which are built on the first call of Applications() or
 * Groups() and put back as they were if building raises. Applications derive their rsync
 * directories from the file name when none is stored.
 */
#include "lnClasses.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

EDuplicateCompanyName::EDuplicateCompanyName(const QString& name)
    : ElnException(QStringLiteral("Firma %1 već postoji").arg(name)) {}

EDuplicateGroupName::EDuplicateGroupName(const QString& name)
    : ElnException(QStringLiteral("Grupa %1 već postoji").arg(name)) {}

EDuplicateApplicationName::EDuplicateApplicationName(const QString& name)
    : ElnException(QStringLiteral("Aplikacija %1 već postoji").arg(name)) {}

// The Unicode fold runs only once a character at or above 0x80 is met. Otherwise a name without
// ASCII capitals comes back unchanged, and one with them is copied with the capitals lowered:
// "Abc" gives "abc", "abc" is returned as it is, and "Äb" goes to toCaseFolded.
QString lnNameKey(const QString& name) {
    // Folding ASCII is lowering it; most names are ASCII alone, and the Unicode tables cost more than the
    // rest of making an application.
    bool upper = false;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toCaseFolded();
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper)
        return name;
    // Every position is written by the loop below, so the string need not be initialised first.
    QString key(name.size(), Qt::Uninitialized);
    QChar* out = key.data();
    for (const QChar c : name)
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
    return key;
}

bool lnSameName(const QString& a, const QString& b) {
    // Identical strings are equal without folding either side.
    return a == b || lnNameKey(a) == lnNameKey(b);
}

bool lnIsLink(const QString& fileName) {
    // Counts the leading ASCII letters and then needs ":/" right after at least one of them.
    // "ab:/c" gives i = 2 and true; ":/c" stops at i = 0, and "ab:c" lacks the slash, so both are
    // false.
    qsizetype i = 0;
    while (i < fileName.size() &&
           ((fileName[i] >= u'a' && fileName[i] <= u'z') || (fileName[i] >= u'A' && fileName[i] <= u'Z')))
        ++i;
    return i > 0 && QStringView(fileName).sliced(i).startsWith(u":/");
}

// --- owning list --------------------------------------------------------------------------------

void TlnNamed::SetName(const QString& value) {
    // Reading the old key through NameKey() also makes it if it was never made, so FKeyMade is
    // true and the FKey set below is what later calls return.
    const QString oldKey = NameKey();
    FName = value;
    FKey = lnNameKey(value);
    // Only a change of key reaches the list: renaming "abc" to "ABC" keeps the key "abc" and
    // leaves the map alone. An item in no list tells no one.
    if (FOwner && FKey != oldKey)
        FOwner->Renamed(this, oldKey);
}

template <class T> T* TlnOwningList<T>::GetItem(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Indeks liste izvan granica (%1)").arg(index));
    return list[static_cast<size_t>(index)].get();
}

template <class T> T* TlnOwningList<T>::FindKey(const QString& key) const {
    // Lists under IndexFrom (24) are scanned in order, which yields the same first-in-list-order
    // item the map would hold. The map is built at the first find once the list reaches that size,
    // and Append, Renamed and Delete then keep it up.
    if (!FIndexed && Count() >= IndexFrom)
        BuildIndex();
    if (FIndexed)
        return FFirst.value(key, nullptr);
    for (const auto& p : list)
        if (p->NameKey() == key)
            return p.get();
    return nullptr;
}

template <class T> void TlnOwningList<T>::BuildIndex() const {
    FFirst.clear();
    FFirst.reserve(static_cast<qsizetype>(list.size()) * 2);
    FKeysShared = false;
    for (const auto& p : list) {
        // operator[] inserts a null entry for a new key, so the first item in list order fills it
        // and any later item with that key only marks keys as shared.
        T*& first = FFirst[p->NameKey()];
        if (!first)
            first = p.get();
        else
            FKeysShared = true;
    }
    FIndexed = true;
}

template <class T>
T* TlnOwningList<T>::Append(std::unique_ptr<T> item, const QString& name, const QString* key) {
    T* raw = item.get();
    raw->FName = name;
    // A given key is taken as lnNameKey(name) and spares the fold. Without one, the key is made on
    // the first NameKey() call, which happens at once below when the map exists.
    if (key) {
        raw->FKey = *key;
        raw->FKeyMade = true;
    }
    raw->FOwner = this;
    // Sequence numbers only rise, so the list stays sorted by FSeq, which the binary search in
    // IndexOf needs.
    raw->FSeq = ++FLastSeq;
    list.push_back(std::move(item));
    if (FIndexed) {
        T*& first = FFirst[raw->NameKey()];
        if (!first) // an earlier item of that name stays first
            first = raw;
        else
            FKeysShared = true;
    }
    return raw;
}

template <class T> void TlnOwningList<T>::Refind(const QString& key) {
    // Without shared keys, the item leaving the key was the only one carrying it, so the entry
    // just goes.
    if (!FKeysShared) {
        FFirst.remove(key);
        return;
    }
    // Callers run this after the item has left the key (renamed or already erased), so the scan
    // finds the next item in list order, not that one.
    for (const auto& p : list) {
        if (p->NameKey() == key) {
            FFirst.insert(key, p.get());
            return;
        }
    }
    FFirst.remove(key);
}

template <class T> void TlnOwningList<T>::Renamed(TlnNamed* item, const QString& oldKey) {
    if (!FIndexed)
        return;
    T* renamed = static_cast<T*>(item);
    if (FFirst.value(oldKey) == renamed)
        Refind(oldKey);
    T*& first = FFirst[renamed->NameKey()];
    if (first && first != renamed)
        FKeysShared = true;
    // An item appended before the current holder of its new key takes its place, keeping the
    // first-in-list-order rule. With A (seq 1) and B (seq 2, key "x"), renaming A to "x" makes A
    // the entry for "x".
    if (!first || first->FSeq > renamed->FSeq)
        first = renamed;
}

template <class T> int TlnOwningList<T>::IndexOf(const T* item) const {
    if (!item)
        return -1;
    // The list is sorted by sequence number; a foreign item's number may be taken here, hence the identity
    // check.
    const quint64 seq = item->FSeq;
    // Binary search on FSeq, so a lookup costs O(log n) rather than a scan.
    const auto it = std::lower_bound(list.begin(), list.end(), seq,
                                     [](const std::unique_ptr<T>& p, quint64 s) { return p->FSeq < s; });
    if (it == list.end() || it->get() != item)
        return -1;
    return static_cast<int>(it - list.begin());
}

template <class T> void TlnOwningList<T>::Reserve(int count) {
    // A negative count reserves nothing.
    list.reserve(static_cast<size_t>(std::max(count, 0)));
    // The map is built now, so finds during a bulk add go through it however short the list still
    // is.
    if (!FIndexed)
        BuildIndex();
    FFirst.reserve(count);
}

template <class T> int TlnOwningList<T>::Delete(const T* item) {
    const int pos = IndexOf(item);
    if (pos < 0)
        return -1;
    const auto it = list.begin() + pos;
    // Moving the item out first keeps it alive while the map is fixed; it is destroyed when the
    // function returns.
    const std::unique_ptr<T> removed = std::move(*it);
    list.erase(it);
    removed->FOwner = nullptr;
    // The map changes only when it points at this item; an earlier item with the same key keeps
    // its entry.
    if (FIndexed && FFirst.value(removed->NameKey()) == removed.get())
        Refind(removed->NameKey());
    // The position the item had, or -1 when item is null or not in this list.
    return pos;
}

template <class T> int TlnOwningList<T>::DeleteWhere(const std::function<bool(const T*)>& drop) {
    std::vector<std::unique_ptr<T>> removed;
    // stable_partition keeps the surviving items in their order, so FSeq still rises along the
    // list.
    const auto kept = std::stable_partition(list.begin(), list.end(),
                                            [&](const std::unique_ptr<T>& p) { return !drop(p.get()); });
    // Dropped items are destroyed with removed when the function returns, after the map no longer
    // names them.
    std::move(kept, list.end(), std::back_inserter(removed));
    list.erase(kept, list.end());
    for (const std::unique_ptr<T>& p : removed)
        p->FOwner = nullptr;
    if (removed.empty() || !FIndexed)
        return static_cast<int>(removed.size());
    // Each key leads to its one item unless keys have been shared; then the map is made again.
    if (FKeysShared)
        BuildIndex();
    else
        for (const std::unique_ptr<T>& p : removed)
            FFirst.remove(p->NameKey());
    return static_cast<int>(removed.size());
}

template <class T> void TlnOwningList<T>::ClearAll() {
    // FLastSeq is not reset, so items appended afterwards continue the numbering.
    FFirst.clear();
    FIndexed = false;
    FKeysShared = false;
    list.clear();
}

// The member templates are defined in this file, so each list type is instantiated here for the
// other files that use it.
template class TlnOwningList<TlnApplication>;
template class TlnOwningList<TlnGroup>;
template class TlnOwningList<TlnCompany>;

// --- applications -------------------------------------------------------------------------------

namespace {

// The first piece of a file name split at backslashes that is not "..", or false when there is none.
// A piece that starts with a double quote runs to its closing quote (doubled quotes stand for one) and may
// hold backslashes; what follows the closing quote up to the next backslash is a piece of its own.
bool FirstRealPiece(const QString& text, QString& piece) {
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n) {
        QString s;
        // For `..\"a\b"\c` the ".." piece is passed over and the quoted piece gives `a\b`; for
        // `"x""y"` the piece is `x"y`.
        if (text[p] == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
                        s += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    // An unclosed quote runs the piece to the end of the text.
                    ++p;
                    break;
                }
                s += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p] != QLatin1Char('\\'))
                ++p;
            s = text.mid(start, p - start);
        }
        if (s != QLatin1String("..")) {
            piece = s;
            return true;
        }
        // Only a ".." piece gets here. "..\" ends in an empty piece and true, while "" or ".."
        // alone end the loop and give false.
        if (p < n && text[p] == QLatin1Char('\\')) {
            ++p;
            if (p == n) { // a trailing backslash leaves an empty last piece
                piece.clear();
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Looks first at the stored value, then at the cached derived one, and only then derives from the
// file name.
QString TlnApplication::RSyncRemoteDirectory() const {
    QString s;
    if (!FRSyncRemoteDirectory.isEmpty()) {
        s = FRSyncRemoteDirectory;
    } else if (!FDerivedRemote.isEmpty()) { // never empty once derived: it ends in "/"
        return FDerivedRemote;
    } else {
        QString piece;
        // "tools\app\run.exe" gives the piece "tools" and so "tools/"; `"a\b"\run.exe` gives
        // "a/b/". An empty file name or one of only ".." pieces raises.
        if (!FirstRealPiece(FFileName, piece))
            throw EListError(
                QStringLiteral("Indeks liste izvan granica (0): iz naziva datoteke \"%1\" ne može se "
                               "odrediti udaljeni direktorij")
                    .arg(FFileName));
        s = piece + QLatin1Char('/');
        s.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Kept until SetFileName clears it.
        FDerivedRemote = s;
        return s;
    }
    // A stored value also gets forward slashes.
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

QString TlnApplication::RSyncLocalDirectory() const {
    QString s = FSyncLocalDirectory;
    if (s.isEmpty()) {
        // The folder part runs up to and including the last backslash or colon. "C:\apps\run.exe"
        // gives "C:/apps/", "C:run.exe" gives "C:", and a name with neither gives an empty string.
        const qsizetype cut =
            std::max(FFileName.lastIndexOf(QLatin1Char('\\')), FFileName.lastIndexOf(QLatin1Char(':')));
        if (cut >= 0)
            s = FFileName.left(cut + 1);
    }
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

TlnApplication* TlnApplicationList::AddApplication(const QString& name) {
    // Folds once and hands the key on, so the duplicate check and the stored key share one fold.
    return AddApplication(name, lnNameKey(name));
}

TlnApplication* TlnApplicationList::AddApplication(const QString& name, const QString& key) {
    // Duplicates are found by key, so names that differ only in letter case clash.
    if (FindKey(key))
        throw EDuplicateApplicationName(name);
    return Append(std::make_unique<TlnApplication>(), name, &key);
}

TlnApplication* TlnApplicationList::AddApplicationUnchecked(const QString& name) {
    // With no key, the name is folded only when its key is first asked for.
    return Append(std::make_unique<TlnApplication>(), name, nullptr);
}

int TlnApplicationList::DeleteApplication(const TlnApplication* application) {
    return Delete(application);
}

TlnApplication* TlnApplicationList::FindApplication(const QString& name) const {
    return Find(name);
}

// --- groups -------------------------------------------------------------------------------------

TlnGroup* TlnGroupList::AddGroup(const QString& name) {
    return AddGroup(name, lnNameKey(name));
}

TlnGroup* TlnGroupList::AddGroup(const QString& name, const QString& key) {
    if (FindKey(key))
        throw EDuplicateGroupName(name);
    return Append(std::make_unique<TlnGroup>(), name, &key);
}

int TlnGroupList::DeleteGroup(const TlnGroup* group) {
    return Delete(group);
}

TlnGroup* TlnGroupList::FindGroup(const QString& name) const {
    return Find(name);
}

TlnGroup* TlnGroupList::FindOrAddGroup(const QString& name) {
    if (TlnGroup* g = Find(name))
        return g;
    return AddGroup(name);
}

// --- companies ----------------------------------------------------------------------------------

void TlnGroup::AddPending(std::shared_ptr<const TlnGroupContents> contents) {
    // Count is read before contents is moved into FPending, after which the parameter is empty.
    const int count = contents->Count();
    FPending.push_back(std::move(contents));
    FPendingCount += count;
}

void TlnGroup::FillPendingNow() const {
    // Taken out first, so a call of Applications() during filling sees nothing pending and does
    // not fill again.
    const auto pending = std::exchange(FPending, {});
    const int listed = FApplications.Count();
    try {
        for (const auto& contents : pending)
            contents->Fill(FApplications);
    } catch (...) {
        // As it was: the applications built so far go, the contents stay pending.
        while (FApplications.Count() > listed)
            FApplications.DeleteApplication(FApplications.GetItem(FApplications.Count() - 1));
        // FPendingCount was never lowered, so ApplicationCount() is what it was before; either
        // every contents is filled or none is.
        FPending = pending;
        throw;
    }
    FPendingCount = 0;
}

void TlnCompany::FillContents() const {
    // FContents is cleared before Fill, so Fill may call company.Groups() and get the empty list
    // instead of filling again.
    const std::shared_ptr<const TlnCompanyContents> contents = std::exchange(FContents, nullptr);
    // Not a const object: companies are only ever made by their list.
    auto& self = const_cast<TlnCompany&>(*this);
    try {
        contents->Fill(self);
    } catch (...) {
        // The groups added so far go and the contents come back, leaving an unfilled company with
        // the empty list SetContents requires.
        FGroups.Clear();
        FContents = contents;
        throw;
    }
}

void TlnCompany::CopyFrom(const TlnCompany* company) {
    // A null source copies nothing.
    if (!company)
        return;
    // Groups() on either company fills its pending contents first and may raise what filling
    // raises.
    TlnGroupList& groups = Groups();
    FUDL = company->UDL();
    for (const TlnGroup* g : company->Groups()) {
        // Names go in with the source's keys, so nothing is folded again. A group name this
        // company already has raises EDuplicateGroupName, and the groups copied before it stay.
        TlnGroup* ng = groups.AddGroup(g->Name(), g->NameKey());
        for (const TlnApplication* a : g->Applications()) {
            TlnApplication* na = ng->Applications().AddApplication(a->Name(), a->NameKey());
            na->SetFileName(a->FileName());
            na->SetParameters(a->Parameters());
            // The value comes through the getter, so a derived directory is stored as given, with
            // forward slashes. A file name it cannot be derived from raises EListError.
            na->SetRSyncRemoteDirectory(a->RSyncRemoteDirectory());
        }
    }
}

TlnCompany* TlnCompanyList::AddCompany(const QString& name) {
    // One fold serves both the duplicate check and the stored key.
    const QString key = lnNameKey(name);
    if (FindKey(key))
        throw EDuplicateCompanyName(name);
    return Append(std::make_unique<TlnCompany>(), name, &key);
}

int TlnCompanyList::DeleteCompany(const TlnCompany* company) {
    return Delete(company);
}

int TlnCompanyList::DeleteCompanies(const QStringList& names) {
    // Names spelt as the companies carry them are found as they are; only the others are folded.
    QSet<QString> unmatched(names.begin(), names.end());
    QSet<const TlnCompany*> doomed;
    for (const auto& c : list)
        if (unmatched.remove(c->Name()))
            doomed.insert(c.get());
    if (!unmatched.isEmpty()) {
        QSet<QString> keys;
        for (const QString& name : unmatched)
            keys.insert(lnNameKey(name));
        for (const auto& c : list)
            if (keys.contains(c->NameKey()))
                doomed.insert(c.get());
    }
    // The count returned is of companies deleted, not of names given.
    return DeleteWhere([&](const TlnCompany* c) { return doomed.contains(c); });
}

TlnCompany* TlnCompanyList::FindCompany(const QString& name) const {
    return Find(name);
}
