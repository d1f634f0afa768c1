// The application model ends while engine calls still run, with the engine
// in this process and with the real agent: the S3 peer answers late (behind
// a shut gate), the model and a view's model are gone by then, and the calls
// end with nobody to tell, nothing called on what is gone.
#include "app_model_mail_fixture.h"

#include "bridge/tolm_core.h"
#include "destinations/destination_library_model.h"

#include <QThreadPool>

#include <random>

namespace tolm::test {
namespace {

struct Road {
    const char *name;
    bool throughAgent;
};

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

// The mail peers' fixture for its Secret Service (the bucket's keys) and the
// real agent.
class AppModelEnd : public AppModelMailTest, public testing::WithParamInterface<Road> {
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

TEST_P(AppModelEnd, CallsThatOutliveTheModelAndAViewsModelEndWithNobodyToTell)
{
    TOLM_REQUIRE_PEER_ENV(endpoint, "TOLM_TEST_S3_ENDPOINT");
    TOLM_REQUIRE_PEER_ENV(bucket, "TOLM_TEST_S3_BUCKET");
    TOLM_REQUIRE_PEER_ENV(accessKey, "TOLM_TEST_S3_ACCESS_KEY");
    TOLM_REQUIRE_PEER_ENV(secretKey, "TOLM_TEST_S3_SECRET_KEY");
    const std::string port = endpoint.substr(endpoint.rfind(':') + 1);
    GateProxy gate(static_cast<std::uint16_t>(std::stoi(port)));

    AppModel::Options opts = options();
    if (GetParam().throughAgent)
        startAgent();
    else
        opts.agentSocket = "";
    AppModel &model = makeModel(opts);
    ASSERT_TRUE(startModel(model));
    ASSERT_EQ(viaAgent(await(model.engine())), GetParam().throughAgent);
    const Result<SinkAdded> kept = await(model.addS3Destination(bucketThrough(gate, "kept"), std::nullopt));
    ASSERT_TRUE(kept) << kept.error().description();
    ASSERT_TRUE(waitFor([&] { return entryOf(model, kept->sinkId).has_value(); }));
    auto library = std::unique_ptr<DestinationLibraryModel>(model.makeLibraryModel());

    // Two calls the peer answers only once the gate opens: a test of the
    // bucket by the library's view model, and one more bucket added by the
    // model itself.
    gate.shut();
    const QFuture<bool> tested = library->test(*entryOf(model, kept->sinkId));
    const QFuture<Result<SinkAdded>> added = model.addS3Destination(bucketThrough(gate, "late"), std::nullopt);
    library.reset();
    m_model.reset();
    ASSERT_FALSE(added.isFinished()) << "the call did not wait for the peer";
    EXPECT_TRUE(tested.isCanceled()) << "the view's model is gone, and its test still has a verdict to give";

    gate.open();
    ASSERT_TRUE(waitFor([&] { return added.isFinished(); }, 120s));
    EXPECT_TRUE(added.isCanceled()) << "a call that outlived the model finished without a value";
    // The library's call ends on the pool too; whatever it posts is taken.
    EXPECT_TRUE(TolmCore::pool().waitForDone(120000)) << "the calls did not end after the peer answered";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Roads, AppModelEnd,
                         testing::Values(Road{"EngineHere", false}, Road{"Agent", true}),
                         [](const testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolm::test
