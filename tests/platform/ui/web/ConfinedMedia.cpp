/*
 * Confines the media framework for the whole test process and lets tests ask what the framework
 * holds under a given environment. Before the first test, the suite's setup records env(1)
 * arguments that undo the confinement, then applies it. A question is answered by running the test
 * binary again with a variable set: the child's setup sees it, prints the answers and exits before
 * any test. The parent picks the answers out of the child's log by their prefix and accepts them
 * only with the closing line and a zero exit status.
 */
#include "tests/platform/ui/web/ConfinedMedia.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/ui/web/MediaPlugins.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace {

// Set in a child that answers a question instead of running its test.
constexpr const char* kMediaQuestion = "KL_TEST_MEDIA_QUESTION";
constexpr const char* kMediaAnswerLine = "media answer: ";
// Printed last, so that a list cut short by a crash is not taken for a complete one.
constexpr const char* kMediaAnswered = "media answered";
// Each of these is unset for the children, so a variable that the confinement newly sets or clears
// has to be added here too.
constexpr const char* kConfinedVariables[] = {
    "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0",       "GST_REGISTRY_UPDATE",
    "GST_PLUGIN_SCANNER_1_0",     "GST_PLUGIN_SCANNER",  "GST_PLUGIN_FEATURE_RANK"};

// Filled once by the suite's setup; empty until then.
std::vector<std::string>& unconfinedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// In the child: asks the framework, answers on the output and ends.
[[noreturn]] void answerMediaQuestion(const std::string& question) {
    // Matches GLib's GList field for field, as the lists are walked directly without its headers;
    // Type likewise stands in for GType.
    struct List {
        void* data;
        List *next, *previous;
    };
    using Type = size_t;
    void* gst = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    // Gives null for every name when the library is missing, so the one check below covers both a
    // missing library and a missing function.
    auto fn = [&](const char* name) { return gst ? ::dlsym(gst, name) : nullptr; };
    auto init = reinterpret_cast<int (*)(int*, char***, void**)>(fn("gst_init_check"));
    auto registry = reinterpret_cast<void* (*)()>(fn("gst_registry_get"));
    auto features = reinterpret_cast<List* (*)(void*, Type)>(fn("gst_registry_get_feature_list"));
    auto factoryType = reinterpret_cast<Type (*)()>(fn("gst_element_factory_get_type"));
    auto uriType = reinterpret_cast<int (*)(void*)>(fn("gst_element_factory_get_uri_type"));
    auto protocols = reinterpret_cast<const char* const* (*)(void*)>(fn("gst_element_factory_get_uri_protocols"));
    auto freeFeatures = reinterpret_cast<void (*)(List*)>(fn("gst_plugin_feature_list_free"));
    auto plugins = reinterpret_cast<List* (*)(void*)>(fn("gst_registry_get_plugin_list"));
    auto pluginName = reinterpret_cast<const char* (*)(void*)>(fn("gst_plugin_get_name"));
    auto pluginFile = reinterpret_cast<const char* (*)(void*)>(fn("gst_plugin_get_filename"));
    auto freePlugins = reinterpret_cast<void (*)(List*)>(fn("gst_plugin_list_free"));
    // (Left to the end of the child.)
    auto featureName = reinterpret_cast<char* (*)(void*)>(fn("gst_object_get_name"));
    auto rank = reinterpret_cast<unsigned (*)(void*)>(fn("gst_plugin_feature_get_rank"));
    // The initialisation comes last in the chain, so it runs only when every function was found.
    if (!init || !registry || !features || !factoryType || !uriType || !protocols || !freeFeatures || !plugins ||
        !pluginName || !pluginFile || !freePlugins || !featureName || !rank || !init(nullptr, nullptr, nullptr)) {
        std::printf("the media framework cannot start: %s\n", gst ? "" : ::dlerror());
        std::exit(1);
    }
    if (question == "sources") {
        constexpr int kSource = 2;  // GST_URI_SRC
        // Only elements that read from a URI count; a scheme served by two of them is printed
        // twice.
        List* list = features(registry(), factoryType());
        for (List* f = list; f; f = f->next)
            if (uriType(f->data) == kSource)
                if (const char* const* p = protocols(f->data))
                    for (; *p; ++p) {
                        std::string scheme = *p;
                        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                                       [](unsigned char c) { return char(std::tolower(c)); });
                        std::printf("%s%s\n", kMediaAnswerLine, scheme.c_str());
                    }
        freeFeatures(list);
    } else if (question == "plugins") {
        List* list = plugins(registry());
        for (List* p = list; p; p = p->next) {
            // Null for a plugin built into the library, which is then printed with an empty file
            // name.
            const char* file = pluginFile(p->data);
            std::printf("%s%s %s\n", kMediaAnswerLine, pluginName(p->data), file ? file : "");
        }
        freePlugins(list);
    } else if (question == "ranks") {
        List* list = features(registry(), factoryType());
        for (List* f = list; f; f = f->next)
            std::printf("%s%s %u\n", kMediaAnswerLine, featureName(f->data), rank(f->data));
        freeFeatures(list);
    }
    // A question that matches no branch also ends here, as an empty answer and not as a failure.
    std::printf("%s\n", kMediaAnswered);
    std::fflush(stdout);
    std::exit(0);
}

class ConfinedMediaSuite : public testing::Environment {
public:
    // Before the first test, while the suite has no thread of its own yet.
    void SetUp() override {
        // Comes before the confinement, so the child answers for exactly the environment it was
        // given. This call does not return.
        if (const char* question = std::getenv(kMediaQuestion)) answerMediaQuestion(question);
        std::vector<std::string>& restore = unconfinedArguments();
        std::vector<std::string> values;
        for (const char* name : kConfinedVariables) {
            // Every name is unset, even one not set now, because the confinement may set it later.
            // The old values follow after all the options, as env(1) requires: with one variable
            // set, that makes seven "-u" pairs and one assignment, 15 arguments.
            restore.insert(restore.end(), {"-u", name});
            if (const char* value = std::getenv(name)) values.push_back(std::string(name) + "=" + value);
        }
        restore.insert(restore.end(), values.begin(), values.end());
        // Has to precede the confinement, which takes its folder from the data home.
        if (const char* home = std::getenv(kltest::kMediaDataHomeVariable)) ::setenv("XDG_DATA_HOME", home, 1);
        pf::confineMediaPlugins();
    }
};

// Registered during static initialisation, so the setup runs without a call from any test;
// googletest owns the object.
testing::Environment* const kConfinedMediaSuite = testing::AddGlobalTestEnvironment(new ConfinedMediaSuite);

}  // namespace

namespace kltest {

std::vector<std::string> unconfinedMediaEnvironment() { return unconfinedArguments(); }

std::vector<std::string> defaultMediaEnvironment() {
    std::vector<std::string> arguments;
    for (const char* name : kConfinedVariables) arguments.insert(arguments.end(), {"-u", name});
    return arguments;
}

// An empty `environment` leaves the child with this process's own, confined one. Failures do not
// stop the calling test, which goes on with an empty list.
std::vector<std::string> askMediaFramework(const std::vector<std::string>& environment, const std::string& question) {
    kl::TempDir scratch("kl-media-question");
    std::vector<std::string> prefix = {"env"};
    prefix.insert(prefix.end(), environment.begin(), environment.end());
    // (Also after env's -i, which would drop the variable startThisTestAgain sets.)
    prefix.push_back(std::string(kMediaQuestion) + "=" + question);
    const pid_t child = kl::startThisTestAgain(prefix, kMediaQuestion, question, scratch.file("log"));
    if (child < 0) {
        ADD_FAILURE() << "cannot start a child to ask the media framework: " << std::strerror(errno);
        return {};
    }
    const int status = kl::waitForChild(child);
    // Read only after the child has ended, when its output is complete.
    const std::string log = kl::readFileBytes(scratch.file("log"));
    std::vector<std::string> answer;
    bool answered = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Other output of the child shares the log and is skipped: "media answer: ogg /a.so"
        // yields "ogg /a.so".
        if (line.starts_with(kMediaAnswerLine))
            answer.push_back(line.substr(std::strlen(kMediaAnswerLine)));
        else
            answered = answered || line == kMediaAnswered;
    }
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the media framework could not be asked for its " << question << ":\n" << log;
        return {};
    }
    return answer;
}

}  // namespace kltest
