// The application model ends while an engine call still runs, with the
// engine in this process and with the real agent: the S3 peer answers late
// (behind a shut gate), the model (and the view's model that made the call)
// is gone by then, and the call ends with nobody to tell, nothing called on
// what is gone.
#include "app_model_mail_fixture.h"

#include "bridge/tolm_core.h"
#include "destinations/destination_library_model.h"

#include <QThreadPool>

#include <random>

namespace tolm::test {
namespace {

struct Case {
    const char *name;
    bool throughAgent;
    bool byViewModel;  // the destination library's test, or the model's own add
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// The mail peers' fixture for its Secret Service (the bucket's keys) and the
// real agent.
class AppModelEnd : public AppModelMailTest, public testing::WithParamInterface<Case> {
protected:
    // A bucket of the S3 peer reached through `gate`, under a prefix of its own.
    static SinkRequest bucketThrough(const GateProxy &gate, const std::string &name)
    {
        SinkRequest::S3 s3;
        s3.label = "Late " + name;
        s3.endpoint = "http://127.0.0.1:" + std::to_string(gate.port());
        if (const char *region = std::getenv("TOLM_TEST_S3_REGION"))
            s3.region = region;
        s3.bucket = *peer_env("TOLM_TEST_S3_BUCKET");
        s3.accessKeyId = *peer_env("TOLM_TEST_S3_ACCESS_KEY");
        s3.secretAccessKey = SecretText(*peer_env("TOLM_TEST_S3_SECRET_KEY"));
        s3.prefix = "end-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
        return SinkRequest(std::move(s3));
    }

    static std::optional<DestinationEntry> entryOf(const AppModel &model, std::int64_t id)
    {
        for (const DestinationEntry &entry : model.library())
            if (entry.id == id)
                return entry;
        return std::nullopt;
    }
};

TEST_P(AppModelEnd, ACallThatOutlivesTheModelEndsWithNobodyToTell)
{
    TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
    TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
    TOLM_REQUIRE_PEER_ENV(accessKey, "TOLM_TEST_S3_ACCESS_KEY");
    TOLM_REQUIRE_PEER_ENV(secretKey, "TOLM_TEST_S3_SECRET_KEY");
    const Case c = GetParam();
    const std::string port = endpoint.substr(endpoint.rfind(':') + 1);
    GateProxy gate(static_cast<std::uint16_t>(std::stoi(port)));

    AppModel::Options opts = options();
    if (c.throughAgent)
        startAgent();
    else
        opts.agentSocket = "";
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    ASSERT_EQ(viaAgent(await(model.engine())), c.throughAgent);
    const Result<SinkAdded> kept = await(model.addS3Destination(bucketThrough(gate, "kept"), std::nullopt));
    ASSERT_TRUE(kept) << kept.error().description();
    ASSERT_TRUE(waitFor([&] { return entryOf(model, kept->sinkId).has_value(); }));
    auto library = std::unique_ptr<DestinationLibraryModel>(model.makeLibraryModel());

    // The call reaches the peer, which answers only once the gate opens.
    gate.shut();
    const QFuture<bool> tested = c.byViewModel ? library->test(*entryOf(model, kept->sinkId)) : QFuture<bool>();
    const QFuture<Result<SinkAdded>> added = c.byViewModel
                                                 ? QFuture<Result<SinkAdded>>()
                                                 : model.addS3Destination(bucketThrough(gate, "late"), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return gate.holding(); }, 60s)) << "the call did not reach the peer";
    library.reset();
    m_model.reset();
    if (c.byViewModel)
        EXPECT_TRUE(tested.isCanceled()) << "the view's model is gone, and its test still has a verdict to give";
    else
        ASSERT_FALSE(added.isFinished()) << "the call did not wait for the peer";

    gate.open();
    // The call ends on the pool now; whatever it posts is taken.
    EXPECT_TRUE(TolmCore::pool().waitForDone(120000)) << "the call did not end after the peer answered";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!c.byViewModel) {
        ASSERT_TRUE(added.isFinished());
        EXPECT_TRUE(added.isCanceled()) << "a call that outlived the model finished without a value";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AppModelEnd,
                         testing::Values(Case{"AViewsModelsTestHere", false, true},
                                         Case{"AViewsModelsTestThroughTheAgent", true, true},
                                         Case{"TheModelsAddHere", false, false},
                                         Case{"TheModelsAddThroughTheAgent", true, false}),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolm::test
