// continueOn: the handlers run on the context's thread with the value, or
// the cancelled handler without one; a context that ends first (or ends in
// its own handler) takes the continuation with it. The futures finish on
// another thread, as the pool's do.
#include "bridge/continuation.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace tolm {
namespace {

enum class Ending { value, cancelled, noValue };
enum class Context { lives, endsFirst, null, endsInItsHandler };

struct Case {
    const char *name;
    Ending ending;
    Context context;
    int results;    // calls of the result handler
    int cancelled;  // calls of the cancelled handler
    bool continuedWithValue;
};

TEST(ContinueOn, RunsTheHandlerThatFitsTheEndingOnlyWhileTheContextLives)
{
    const Case cases[] = {
        {"a value", Ending::value, Context::lives, 1, 0, true},
        {"cancelled", Ending::cancelled, Context::lives, 0, 1, false},
        {"finished without a value", Ending::noValue, Context::lives, 0, 1, false},
        {"the context ends first", Ending::value, Context::endsFirst, 0, 0, false},
        {"the context ends first, then a cancel", Ending::cancelled, Context::endsFirst, 0, 0, false},
        {"no context", Ending::value, Context::null, 0, 0, false},
        {"the context ends in its handler", Ending::value, Context::endsInItsHandler, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPromise<int> source;
        source.start();
        auto *context = c.context == Context::null ? nullptr : new QObject;
        int results = 0;
        int cancelled = 0;
        QFuture<int> continued = continueOn(
            source.future(), context,
            [&, context](int value) {
                ++results;
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                if (c.context == Context::endsInItsHandler)
                    delete context;
                return value + 1;
            },
            [&] { ++cancelled; });
        if (c.context == Context::endsFirst) {
            delete context;
            EXPECT_TRUE(continued.isCanceled());
        }
        std::thread([&source, ending = c.ending] {
            if (ending == Ending::value)
                source.addResult(41);
            else if (ending == Ending::cancelled)
                source.future().cancel();
            source.finish();
        }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return continued.isFinished(); }, 10000));
        // Whatever the watcher still posts is taken before counting.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(continued.isCanceled(), !c.continuedWithValue);
        if (c.continuedWithValue) {
            EXPECT_EQ(continued.result(), 42);
        }
        if (c.context == Context::lives)
            delete context;
    }
}

} // namespace
} // namespace tolm
