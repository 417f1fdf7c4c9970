/*
 * Keeps QActions with their execute and update handlers in one vector. The list is the parent of
 * each action. Each time this thread's event dispatcher is about to block, every update handler
 * runs. Execute runs the entry's own update first, so an enabled state left over from an earlier
 * update cannot let a now-disabled command run. Triggered actions and UpdateAll wrap each call in
 * ExceptionGuard::Run, while a direct Execute call passes errors to its caller.
 */
#include "ActionList.h"

#include "ExceptionGuard.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QIcon>

TActionList::TActionList(QObject* parent) : QObject(parent) {
    // Without a dispatcher on this thread nothing is connected, and updates run only through
    // UpdateAll or Execute.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TActionList::UpdateAll);
}

QAction* TActionList::Add(const QString& caption, const QString& hint, const QIcon& icon,
                          ExecuteHandler onExecute, UpdateHandler onUpdate) {
    auto* action = new QAction(icon, caption, this);
    action->setIconText(caption); // buttons would otherwise drop a trailing "..."
    action->setToolTip(hint);
    action->setStatusTip(hint);
    FEntries.push_back({action, std::move(onExecute), std::move(onUpdate)});
    connect(action, &QAction::triggered, this,
            [this, action] { ExceptionGuard::Run([&] { Execute(action); }); });
    return action;
}

void TActionList::UpdateAll() {
    // Each handler has its own guard, so one that throws does not stop the rest.
    for (const Entry& entry : FEntries)
        ExceptionGuard::Run([&] { RunUpdate(entry); });
}

bool TActionList::Execute(QAction* action) {
    const Entry* entry = Find(action);
    if (!entry)
        return false;
    RunUpdate(*entry);
    if (!action->isEnabled() || !entry->OnExecute)
        return false;
    const ExecuteHandler handler = entry->OnExecute; // the handler may change the list
    handler();
    return true;
}

const TActionList::Entry* TActionList::Find(const QAction* action) const {
    for (const Entry& entry : FEntries)
        if (entry.Action == action)
            return &entry;
    return nullptr;
}

void TActionList::RunUpdate(const Entry& entry) {
    if (entry.OnUpdate)
        entry.OnUpdate(*entry.Action);
}
