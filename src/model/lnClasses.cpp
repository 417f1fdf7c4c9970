#include "lnClasses.h"

#include <algorithm>

EDuplicateCompanyName::EDuplicateCompanyName(const QString& name)
    : ElnException(QStringLiteral("Firma %1 već postoji").arg(name)) {}

EDuplicateGroupName::EDuplicateGroupName(const QString& name)
    : ElnException(QStringLiteral("Grupa %1 već postoji").arg(name)) {}

EDuplicateApplicationName::EDuplicateApplicationName(const QString& name)
    : ElnException(QStringLiteral("Aplikacija %1 već postoji").arg(name)) {}

QString lnNameKey(const QString& name) {
    return name.toCaseFolded();
}

bool lnSameName(const QString& a, const QString& b) {
    return a == b || lnNameKey(a) == lnNameKey(b);
}

// --- name index ---------------------------------------------------------------------------------

void TlnNamed::SetName(const QString& value) {
    const QString old = FName;
    FName = value;
    if (FIndex)
        FIndex->Renamed(this, old);
}

void TlnNameIndex::Place(TlnNamed* item, const QString& key) {
    auto& bucket = FItems[key];
    const auto pos = std::upper_bound(bucket.begin(), bucket.end(), item->FSeq,
                                      [](quint64 seq, const TlnNamed* other) { return seq < other->FSeq; });
    bucket.insert(pos, item);
}

void TlnNameIndex::Unplace(TlnNamed* item, const QString& key) {
    const auto it = FItems.find(key);
    if (it == FItems.end())
        return;
    it->removeOne(item);
    if (it->isEmpty())
        FItems.erase(it);
}

void TlnNameIndex::Insert(TlnNamed* item) {
    item->FIndex = this;
    item->FSeq = NextSeq();
    Place(item, lnNameKey(item->FName));
}

void TlnNameIndex::Remove(TlnNamed* item) {
    Unplace(item, lnNameKey(item->FName));
    item->FIndex = nullptr;
}

void TlnNameIndex::Renamed(TlnNamed* item, const QString& oldName) {
    const QString oldKey = lnNameKey(oldName);
    const QString newKey = lnNameKey(item->FName);
    if (oldKey == newKey)
        return;
    Unplace(item, oldKey);
    Place(item, newKey);
}

TlnNamed* TlnNameIndex::Find(const QString& name) const {
    const auto it = FItems.constFind(lnNameKey(name));
    return it == FItems.cend() || it->isEmpty() ? nullptr : it->first();
}

void TlnNameIndex::Clear() {
    FItems.clear();
}

// --- owning list --------------------------------------------------------------------------------

template <class T> T* TlnOwningList<T>::GetItem(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return list[static_cast<size_t>(index)].get();
}

template <class T> T* TlnOwningList<T>::Find(const QString& name) const {
    return static_cast<T*>(FIndex.Find(name));
}

template <class T> T* TlnOwningList<T>::Append(std::unique_ptr<T> item) {
    T* raw = item.get();
    list.push_back(std::move(item));
    FIndex.Insert(raw);
    return raw;
}

template <class T> int TlnOwningList<T>::Delete(const T* item) {
    if (!item)
        return -1;
    // Items are appended in sequence order, so the list is sorted by it; a foreign item's sequence number
    // may collide, hence the identity check.
    const quint64 seq = TlnNameIndex::Seq(item);
    const auto it =
        std::lower_bound(list.begin(), list.end(), seq, [](const std::unique_ptr<T>& p, quint64 s) {
            return TlnNameIndex::Seq(p.get()) < s;
        });
    if (it == list.end() || it->get() != item)
        return -1;
    const int pos = static_cast<int>(it - list.begin());
    FIndex.Remove(it->get());
    list.erase(it);
    return pos;
}

template <class T> void TlnOwningList<T>::ClearAll() {
    FIndex.Clear();
    list.clear();
}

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
        if (text[p] == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
                        s += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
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

QString TlnApplication::RSyncRemoteDirectory() const {
    QString s;
    if (!FRSyncRemoteDirectory.isEmpty()) {
        s = FRSyncRemoteDirectory;
    } else {
        QString piece;
        if (!FirstRealPiece(FFileName, piece))
            throw EListError(
                QStringLiteral("List index out of bounds (0): no remote directory can be derived "
                               "from the file name \"%1\"")
                    .arg(FFileName));
        s = piece + QLatin1Char('/');
    }
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

QString TlnApplication::RSyncLocalDirectory() const {
    QString s = FSyncLocalDirectory;
    if (s.isEmpty()) {
        const qsizetype cut =
            std::max(FFileName.lastIndexOf(QLatin1Char('\\')), FFileName.lastIndexOf(QLatin1Char(':')));
        if (cut >= 0)
            s = FFileName.left(cut + 1);
    }
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

TlnApplication* TlnApplicationList::AddApplication(const QString& name) {
    if (Find(name))
        throw EDuplicateApplicationName(name);
    auto item = std::make_unique<TlnApplication>();
    item->SetName(name);
    return Append(std::move(item));
}

int TlnApplicationList::DeleteApplication(const TlnApplication* application) {
    return Delete(application);
}

TlnApplication* TlnApplicationList::FindApplication(const QString& name) const {
    return Find(name);
}

// --- groups -------------------------------------------------------------------------------------

TlnGroup* TlnGroupList::AddGroup(const QString& name) {
    if (Find(name))
        throw EDuplicateGroupName(name);
    auto item = std::make_unique<TlnGroup>();
    item->SetName(name);
    return Append(std::move(item));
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

void TlnCompany::CopyFrom(const TlnCompany* company) {
    if (!company)
        return;
    FUDL = company->UDL();
    for (const TlnGroup* g : company->Groups()) {
        TlnGroup* ng = FGroups.AddGroup(g->Name());
        for (const TlnApplication* a : g->Applications()) {
            TlnApplication* na = ng->Applications().AddApplication(a->Name());
            na->SetFileName(a->FileName());
            na->SetParameters(a->Parameters());
            na->SetRSyncRemoteDirectory(a->RSyncRemoteDirectory());
        }
    }
}

TlnCompany* TlnCompanyList::AddCompany(const QString& name) {
    if (Find(name))
        throw EDuplicateCompanyName(name);
    auto item = std::make_unique<TlnCompany>();
    item->SetName(name);
    return Append(std::move(item));
}

int TlnCompanyList::DeleteCompany(const TlnCompany* company) {
    return Delete(company);
}

TlnCompany* TlnCompanyList::FindCompany(const QString& name) const {
    return Find(name);
}
