#pragma once

// The catalogue in memory: companies own groups, groups own applications.

#include "Exception.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ElnException : public Exception {
public:
    using Exception::Exception;
};

class EDuplicateCompanyName : public ElnException {
public:
    explicit EDuplicateCompanyName(const QString& name);
};

class EDuplicateGroupName : public ElnException {
public:
    explicit EDuplicateGroupName(const QString& name);
};

class EDuplicateApplicationName : public ElnException {
public:
    explicit EDuplicateApplicationName(const QString& name);
};

// Names are equal when they are equal ignoring letter case (all letters, not only ASCII); no trimming.
bool lnSameName(const QString& a, const QString& b);
// The form under which lnSameName compares: equal keys <=> equal names.
QString lnNameKey(const QString& name);

// An application's file name is a link when it starts with letters a-z (any case), a colon and a forward
// slash. Links are opened by the desktop and never synchronised.
bool lnIsLink(const QString& fileName);

class TlnNamed;

// The list side of renaming: an item tells the list that holds it, so that finds follow the new name.
class TlnNameOwner {
public:
    virtual void Renamed(TlnNamed* item, const QString& oldKey) = 0;

protected:
    ~TlnNameOwner() = default;
};

// What every list item has: a name, its comparison key, and a link back to the list that holds it.
class TlnNamed {
public:
    TlnNamed() = default;
    TlnNamed(const TlnNamed&) = delete;
    TlnNamed& operator=(const TlnNamed&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value);
    // lnNameKey(Name()), kept so that finds do not fold every name again; made when first asked for, so that
    // items no one looks for by name never fold theirs.
    const QString& NameKey() const {
        if (!FKeyMade) {
            FKey = lnNameKey(FName);
            FKeyMade = true;
        }
        return FKey;
    }

private:
    template <class T> friend class TlnOwningList;
    QString FName;
    mutable QString FKey;
    mutable bool FKeyMade = false;
    TlnNameOwner* FOwner = nullptr; // not owned; null while the item is in no list
    quint64 FSeq = 0;               // order of appending, which is the list order
};

// An owning list that keeps its items in the order they were added. Range-for yields T*.
// Finds in long lists go through a map from name key to the first item in list order that carries it.
template <class T> class TlnOwningList : private TlnNameOwner {
public:
    // Walks by position, so items appended during a walk are visited too.
    class iterator {
    public:
        iterator(const TlnOwningList* owner, int idx) : FOwner(owner), FIdx(idx) {}
        T* operator*() const { return FOwner->list[static_cast<size_t>(FIdx)].get(); }
        iterator& operator++() {
            ++FIdx;
            return *this;
        }
        bool operator==(const iterator& other) const {
            const bool atEnd = FIdx < 0 || FIdx >= FOwner->Count();
            const bool otherAtEnd = other.FIdx < 0 || other.FIdx >= other.FOwner->Count();
            return atEnd == otherAtEnd && (atEnd || FIdx == other.FIdx);
        }

    private:
        const TlnOwningList* FOwner;
        int FIdx;
    };

    TlnOwningList() = default;
    TlnOwningList(const TlnOwningList&) = delete;
    TlnOwningList& operator=(const TlnOwningList&) = delete;
    ~TlnOwningList() = default;

    int Count() const { return static_cast<int>(list.size()); }
    // Raises EListError for a position outside 0 .. Count()-1.
    T* GetItem(int index) const;
    // The position of an item of this list; -1 for any other.
    int IndexOf(const T* item) const;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, -1); }

protected:
    T* Find(const QString& name) const { return FindKey(lnNameKey(name)); }
    T* FindKey(const QString& key) const;
    // Appends a new item under that name; key, when given, is lnNameKey(name).
    T* Append(std::unique_ptr<T> item, const QString& name, const QString* key);
    int Delete(const T* item);
    // Room for count items, and finds through the map from the first one on.
    void Reserve(int count);
    // Deletes every item drop is true of, in one pass over the list; returns how many.
    int DeleteWhere(const std::function<bool(const T*)>& drop);
    void ClearAll();

    std::vector<std::unique_ptr<T>> list;

private:
    void Renamed(TlnNamed* item, const QString& oldKey) override;
    // Points key at the first item carrying it, or drops it when none does.
    void Refind(const QString& key);

    // Short lists (most groups and applications) are searched directly; a longer one gets its map at its
    // first find, so that a list filled without finds never builds it.
    static constexpr int IndexFrom = 24;
    void BuildIndex() const;

    // Built by a find, hence mutable.
    mutable QHash<QString, T*> FFirst;
    mutable bool FIndexed = false;
    // Whether some key has been carried by more than one item since the map was built: only then does a
    // removal look for the next item of its key.
    mutable bool FKeysShared = false;
    quint64 FLastSeq = 0;
};

class TlnApplication : public TlnNamed {
public:
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) {
        FFileName = value;
        FDerivedRemote.clear();
    }
    const QString& Parameters() const { return FParameters; }
    void SetParameters(const QString& value) { FParameters = value; }

    // The stored remote directory, or the one derived from the file name. Raises EListError when there is
    // nothing to derive it from.
    QString RSyncRemoteDirectory() const;
    void SetRSyncRemoteDirectory(const QString& value) { FRSyncRemoteDirectory = value; }
    // The stored local directory, or the folder part of the file name.
    QString RSyncLocalDirectory() const;
    void SetRSyncLocalDirectory(const QString& value) { FSyncLocalDirectory = value; }

private:
    QString FFileName;
    QString FParameters;
    QString FRSyncRemoteDirectory;
    QString FSyncLocalDirectory;
    // The remote directory derived from FFileName, once asked for; copies of a template share it.
    mutable QString FDerivedRemote;
};

class TlnApplicationList : public TlnOwningList<TlnApplication> {
public:
    TlnApplication* AddApplication(const QString& name);
    // For a reader that has made sure no two applications it adds share a name, nor one an application
    // already listed: appends without looking.
    TlnApplication* AddApplicationUnchecked(const QString& name);
    int DeleteApplication(const TlnApplication* application);
    TlnApplication* FindApplication(const QString& name) const;

private:
    friend class TlnCompany;
    TlnApplication* AddApplication(const QString& name, const QString& key);
};

// Applications a group gets when they are first asked for: a reader hands them over unread, so that a group
// no one looks into never builds its applications.
class TlnGroupContents {
public:
    virtual ~TlnGroupContents() = default;
    // How many applications Fill adds, known without building them.
    virtual int Count() const = 0;
    // Appends the applications to list. They are distinct from each other and from any already listed.
    virtual void Fill(TlnApplicationList& list) const = 0;
};

class TlnGroup : public TlnNamed {
public:
    // How many applications Applications() holds; pending ones are counted, not built.
    int ApplicationCount() const { return FApplications.Count() + FPendingCount; }
    // Pending applications are built first.
    TlnApplicationList& Applications() {
        FillPending();
        return FApplications;
    }
    const TlnApplicationList& Applications() const {
        FillPending();
        return FApplications;
    }
    // Applications to follow those listed, built when Applications() is first asked for.
    void AddPending(std::shared_ptr<const TlnGroupContents> contents);

private:
    void FillPending() const {
        if (!FPending.empty())
            FillPendingNow();
    }
    void FillPendingNow() const;

    mutable TlnApplicationList FApplications;
    mutable std::vector<std::shared_ptr<const TlnGroupContents>> FPending;
    mutable int FPendingCount = 0;
};

class TlnGroupList : public TlnOwningList<TlnGroup> {
public:
    TlnGroup* AddGroup(const QString& name);
    int DeleteGroup(const TlnGroup* group);
    TlnGroup* FindGroup(const QString& name) const;
    TlnGroup* FindOrAddGroup(const QString& name);
    void Clear() { ClearAll(); }

private:
    friend class TlnCompany;
    TlnGroup* AddGroup(const QString& name, const QString& key);
};

class TlnCompany;

// Fills a company's groups when they are first asked for; the reader uses it so that a company's
// applications are built only when something looks at them.
class TlnCompanyContents {
public:
    virtual ~TlnCompanyContents() = default;
    // Adds the groups to company, whose group list is empty. May raise; the company then stays unfilled.
    virtual void Fill(TlnCompany& company) const = 0;
};

class TlnCompany : public TlnNamed {
public:
    const QString& UDL() const { return FUDL; }
    void SetUDL(const QString& value) { FUDL = value; }
    // Fill pending contents first, so they may raise what filling raises.
    TlnGroupList& Groups() {
        if (FContents)
            FillContents();
        return FGroups;
    }
    const TlnGroupList& Groups() const {
        if (FContents)
            FillContents();
        return FGroups;
    }

    // Gives this company the UDL, groups and applications of another one (not its name).
    void CopyFrom(const TlnCompany* company);

    // The groups come from contents on first use of Groups(); the company's group list must be empty.
    void SetContents(std::shared_ptr<const TlnCompanyContents> contents) { FContents = std::move(contents); }
    bool ContentsPending() const { return FContents != nullptr; }

private:
    void FillContents() const;

    QString FUDL;
    mutable TlnGroupList FGroups;
    mutable std::shared_ptr<const TlnCompanyContents> FContents;
};

class TlnCompanyList : public TlnOwningList<TlnCompany> {
public:
    TlnCompany* AddCompany(const QString& name);
    int DeleteCompany(const TlnCompany* company);
    // Deletes the companies of those names, in one pass however many they are; returns how many.
    int DeleteCompanies(const QStringList& names);
    TlnCompany* FindCompany(const QString& name) const;
    void Clear() { ClearAll(); }
    void Reserve(int count) { TlnOwningList::Reserve(count); }
};
