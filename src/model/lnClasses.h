#pragma once

// The catalogue in memory: companies own groups, groups own applications.

#include "Exception.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>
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

class TlnNameIndex;

// What every list item has: a name, and a link back to the index of the list that holds it, so that
// renaming an item keeps finds right.
class TlnNamed {
public:
    TlnNamed() = default;
    TlnNamed(const TlnNamed&) = delete;
    TlnNamed& operator=(const TlnNamed&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value);

private:
    friend class TlnNameIndex;
    QString FName;
    TlnNameIndex* FIndex = nullptr; // not owned; null while the item is in no list
    quint64 FSeq = 0;               // order of appending, which is the list order
};

// Folded name -> the items of one list carrying it, in list order. Keeps finds constant-time at any size.
class TlnNameIndex {
public:
    void Insert(TlnNamed* item);
    void Remove(TlnNamed* item);
    void Renamed(TlnNamed* item, const QString& oldName);
    TlnNamed* Find(const QString& name) const;
    void Clear();
    quint64 NextSeq() { return ++FLastSeq; }
    static quint64 Seq(const TlnNamed* item) { return item->FSeq; }

private:
    void Place(TlnNamed* item, const QString& key);
    void Unplace(TlnNamed* item, const QString& key);

    QHash<QString, QVarLengthArray<TlnNamed*, 1>> FItems;
    quint64 FLastSeq = 0;
};

// An owning list that keeps its items in the order they were added. Range-for yields T*.
template <class T> class TlnOwningList {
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

    int Count() const { return static_cast<int>(list.size()); }
    // Raises EListError for a position outside 0 .. Count()-1.
    T* GetItem(int index) const;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, -1); }

protected:
    T* Find(const QString& name) const;
    T* Append(std::unique_ptr<T> item);
    int Delete(const T* item);
    void ClearAll();

    std::vector<std::unique_ptr<T>> list;

private:
    TlnNameIndex FIndex;
};

class TlnApplication : public TlnNamed {
public:
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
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
};

class TlnApplicationList : public TlnOwningList<TlnApplication> {
public:
    TlnApplication* AddApplication(const QString& name);
    int DeleteApplication(const TlnApplication* application);
    TlnApplication* FindApplication(const QString& name) const;
};

class TlnGroup : public TlnNamed {
public:
    TlnApplicationList& Applications() { return FApplications; }
    const TlnApplicationList& Applications() const { return FApplications; }

private:
    TlnApplicationList FApplications;
};

class TlnGroupList : public TlnOwningList<TlnGroup> {
public:
    TlnGroup* AddGroup(const QString& name);
    int DeleteGroup(const TlnGroup* group);
    TlnGroup* FindGroup(const QString& name) const;
    TlnGroup* FindOrAddGroup(const QString& name);
    void Clear() { ClearAll(); }
};

class TlnCompany : public TlnNamed {
public:
    const QString& UDL() const { return FUDL; }
    void SetUDL(const QString& value) { FUDL = value; }
    TlnGroupList& Groups() { return FGroups; }
    const TlnGroupList& Groups() const { return FGroups; }

    // Gives this company the UDL, groups and applications of another one (not its name).
    void CopyFrom(const TlnCompany* company);

private:
    QString FUDL;
    TlnGroupList FGroups;
};

class TlnCompanyList : public TlnOwningList<TlnCompany> {
public:
    TlnCompany* AddCompany(const QString& name);
    int DeleteCompany(const TlnCompany* company);
    TlnCompany* FindCompany(const QString& name) const;
    void Clear() { ClearAll(); }
};
