// registerWithHost: only an already loaded host library is used, the native one before the Java
// binding's, and only through its registration export; every table entry is registered once,
// in table order. (Registration at module load, with the real plugin table, is watched by
// registration_probe, one process per scenario.)
#include "plugin/registration.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/LocalLibrary.h"

namespace p = kycap::platform;

namespace {

// The stand-in host library (host/halvirn/halvirn.cpp) and its counters.
class LoadedHost {
  public:
    explicit LoadedHost(const char* file) : module_(kycap::test::loadLocalLibrary(file)) {
        count_ = p::symbolAs<int (*)()>(p::findSymbol(module_, "halvirnRegisteredCount"));
        record_ = p::symbolAs<KyCaptureBase* (*)(int)>(p::findSymbol(module_, "halvirnRegistered"));
        if (auto reset = p::symbolAs<void (*)()>(p::findSymbol(module_, "halvirnReset")))
            reset();
    }
    ~LoadedHost() { p::freeLibrary(module_); }
    LoadedHost(const LoadedHost&) = delete;
    LoadedHost& operator=(const LoadedHost&) = delete;

    bool loaded() const { return module_ != nullptr; }
    bool hasCounters() const { return count_ && record_; }
    std::vector<KyCaptureBase*> registered() const {
        std::vector<KyCaptureBase*> all;
        for (int i = 0; count_ && i < count_(); ++i)
            all.push_back(record_(i));
        return all;
    }

  private:
    p::Module module_;
    int (*count_)() = nullptr;
    KyCaptureBase* (*record_)(int) = nullptr;
};

// Two distinct plugin pointers; the host only stores them, it never calls them.
int pluginA, pluginB;
KyCaptureBase* const kA = reinterpret_cast<KyCaptureBase*>(&pluginA);
KyCaptureBase* const kB = reinterpret_cast<KyCaptureBase*>(&pluginB);

enum class Hosts { None, Native, Java, Both, NoExport, NoExportAndJava };
enum class Winner { Nobody, Native, Java };

struct Scenario {
    const char* name;
    Hosts hosts;
    Winner winner;
};

const Scenario kScenarios[] = {
    {"no host library loaded", Hosts::None, Winner::Nobody},
    {"native host only", Hosts::Native, Winner::Native},
    {"Java binding's host only", Hosts::Java, Winner::Java},
    {"both hosts: the native one is used", Hosts::Both, Winner::Native},
    {"native host without the export", Hosts::NoExport, Winner::Nobody},
    {"native host without the export: the Java one is not tried", Hosts::NoExportAndJava,
     Winner::Nobody},
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

class RegistrationScenario : public testing::TestWithParam<Scenario> {};

TEST_P(RegistrationScenario, RegistersEveryEntryWithTheFirstHostFoundOrNone) {
    const Scenario& s = GetParam();
    std::vector<std::unique_ptr<LoadedHost>> hosts;
    LoadedHost* native = nullptr;
    LoadedHost* java = nullptr;
    // The Java binding's host is loaded first where both are: the lookup order decides, not
    // the order of loading.
    if (s.hosts == Hosts::Java || s.hosts == Hosts::Both || s.hosts == Hosts::NoExportAndJava)
        java = hosts
                   .emplace_back(
                       new LoadedHost(kycap::test::testHostFile(p::kHostLibraryNames[1]).c_str()))
                   .get();
    if (s.hosts == Hosts::Native || s.hosts == Hosts::Both)
        native = hosts
                     .emplace_back(
                         new LoadedHost(kycap::test::testHostFile(p::kHostLibraryNames[0]).c_str()))
                     .get();
    if (s.hosts == Hosts::NoExport || s.hosts == Hosts::NoExportAndJava) {
        LoadedHost* noExport = hosts.emplace_back(new LoadedHost(KYCAP_NOEXPORT_HOST)).get();
        ASSERT_FALSE(noExport->hasCounters()) << "loaded the real host instead";
    }
    for (const auto& host : hosts)
        ASSERT_TRUE(host->loaded());

    KyCaptureBase* const table[] = {kA, kB, nullptr};
    const int calls = kycap::registerWithHost(table);

    const std::vector<KyCaptureBase*> both{kA, kB};
    const std::vector<KyCaptureBase*> none;
    EXPECT_EQ(calls, s.winner == Winner::Nobody ? 0 : 2);
    if (native) {
        EXPECT_EQ(native->registered(), s.winner == Winner::Native ? both : none);
    }
    if (java) {
        EXPECT_EQ(java->registered(), s.winner == Winner::Java ? both : none);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, RegistrationScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST(Registration, AnEmptyTableMakesNoCall) {
    LoadedHost native(kycap::test::testHostFile(p::kHostLibraryNames[0]).c_str());
    ASSERT_TRUE(native.loaded());
    KyCaptureBase* const empty[] = {nullptr, kA, nullptr}; // nothing past the first null
    EXPECT_EQ(kycap::registerWithHost(empty), 0);
    EXPECT_TRUE(native.registered().empty());
}

TEST(Registration, AnUnloadedHostIsNotFoundAgain) {
    {
        LoadedHost native(kycap::test::testHostFile(p::kHostLibraryNames[0]).c_str());
        ASSERT_TRUE(native.loaded());
    }
    // Looking for the host must not have kept it loaded, nor load it now.
    KyCaptureBase* const table[] = {kA, nullptr};
    EXPECT_EQ(kycap::registerWithHost(table), 0);
    EXPECT_EQ(p::findLoadedModule(p::kHostLibraryNames[0]), nullptr);
}

} // namespace
