// How a view model follows the application model and the interface
// language: the change signals it names and the language change call its
// refresh, and the model's destruction clears the view model's pointer to
// it before that refresh. GUI thread only.
#pragma once

#include <functional>
#include <initializer_list>

class QObject;

namespace tolm {

class AppModel;

using AppModelSignal = void (AppModel::*)();

// Makes `model` the one `current` points to, for as long as `receiver`
// lives: drops the receiver's connections to the previous model, connects
// the given change signals of the new one to `refresh`, and on its destruction sets
// `current` to null and calls `refresh`. False (and nothing done) when
// `model` already is the current one.
bool followAppModel(QObject *receiver, AppModel *&current, AppModel *model,
                    std::initializer_list<AppModelSignal> changes, const std::function<void()> &refresh);

// Calls `refresh` after every change of the interface language, for as long
// as `receiver` lives; `queued`: from the event loop, once the change is
// complete.
void followLanguage(QObject *receiver, std::function<void()> refresh, bool queued = false);

} // namespace tolm
