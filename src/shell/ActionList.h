#pragma once

// Commands with an update handler that runs whenever the program becomes idle and again just before the
// command executes; a command that is disabled at that moment does not execute.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QIcon;

class TActionList : public QObject {
    Q_OBJECT
public:
    using ExecuteHandler = std::function<void()>;
    using UpdateHandler = std::function<void(QAction& action)>;

    explicit TActionList(QObject* parent);

    // The action belongs to the list; triggering it executes it, errors going to the standard error box.
    QAction* Add(const QString& caption, const QString& hint, const QIcon& icon, ExecuteHandler onExecute,
                 UpdateHandler onUpdate = {});

    // Runs every update handler.
    void UpdateAll();
    // Runs the action's update, then its execute handler if the action is enabled. Errors reach the caller.
    // Returns whether the handler ran.
    bool Execute(QAction* action);

private:
    struct Entry {
        QAction* Action;
        ExecuteHandler OnExecute;
        UpdateHandler OnUpdate;
    };
    const Entry* Find(const QAction* action) const;
    static void RunUpdate(const Entry& entry);

    std::vector<Entry> FEntries;
};
