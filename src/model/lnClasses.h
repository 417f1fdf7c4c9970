#pragma once

// The catalogue in memory: companies own groups, groups own applications.

#include "Exception.h"

#include <QString>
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

// An owning list that keeps its items in the order they were added. Range-for yields T*.
template <class T> class TlnOwningList {
public:
    class iterator {
    public:
        using Inner = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit iterator(Inner it) : FIt(it) {}
        T* operator*() const { return FIt->get(); }
        iterator& operator++() {
            ++FIt;
            return *this;
        }
        bool operator==(const iterator& other) const = default;

    private:
        Inner FIt;
    };

    int Count() const { return static_cast<int>(list.size()); }
    // Raises EListError for a position outside 0 .. Count()-1.
    T* GetItem(int index) const;
    iterator begin() const { return iterator(list.begin()); }
    iterator end() const { return iterator(list.end()); }

protected:
    T* Find(const QString& name) const;
    T* Append(std::unique_ptr<T> item);
    int Delete(const T* item);
    void ClearAll() { list.clear(); }

    std::vector<std::unique_ptr<T>> list;
};

class TlnApplication {
public:
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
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
    QString FName;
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

class TlnGroup {
public:
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    TlnApplicationList& Applications() { return FApplications; }
    const TlnApplicationList& Applications() const { return FApplications; }

private:
    QString FName;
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

class TlnCompany {
public:
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    const QString& UDL() const { return FUDL; }
    void SetUDL(const QString& value) { FUDL = value; }
    TlnGroupList& Groups() { return FGroups; }
    const TlnGroupList& Groups() const { return FGroups; }

    // Gives this company the UDL, groups and applications of another one (not its name).
    void CopyFrom(const TlnCompany* company);

private:
    QString FName;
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
