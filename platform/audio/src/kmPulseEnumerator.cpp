// The enumerator on the sound server, and the module helpers that go through
// its connection.
#include <algorithm>
#include <cstring>

#include "kmPlatform/kmAudioPulse.h"
#include "kmPulseContext.h"
#include "kmPulseEndpoint.h"

namespace {

// Turns the context's cached records into endpoint objects. It holds no device list itself, so two
// calls can give different results, and each endpoint it creates shares the context and may
// outlive the enumerator.
class kmPulseEnumerator : public kmAudioEnumerator {
public:
    explicit kmPulseEnumerator(std::shared_ptr<kmPulseContext> context) : m_context(std::move(context)) {}

    HRESULT EnumEndpoints(kmDataFlow flow, uint32_t stateMask,
                          std::vector<std::shared_ptr<kmAudioEndpoint>>& endpoints) override {
        // The output is cleared before the checks, so no stale endpoints remain after an error.
        endpoints.clear();
        // Bits outside the known states are refused. A mask of 0 passes this test but then matches
        // no device, giving an empty list and S_OK.
        if ((stateMask & ~KM_DEVICE_STATEMASK_ALL) != 0)
            return E_INVALIDARG;
        if (!m_context->Ready())
            return KM_AUDIO_E_SERVICE_NOT_RUNNING;
        for (const kmPulseDevice& device : m_context->Devices()) {
            // Monitors are in the cache but are no endpoints. The state is tested as a bit in the
            // mask, so gone devices are listed only when the caller asks for them.
            if (device.isMonitor || (stateMask & device.state) == 0)
                continue;
            if (flow != kmDataFlow::All && device.flow != flow)
                continue;
            endpoints.push_back(std::make_shared<kmPulseEndpoint>(m_context, device.id, device.flow));
        }
        return S_OK;
    }

    HRESULT GetDefaultEndpoint(kmDataFlow flow, kmRole role,
                               std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        // All names no single direction, so it has no default. The role is only range-checked:
        // every valid role gets the same device.
        if (flow == kmDataFlow::All || static_cast<uint32_t>(role) >= kmRoleCount)
            return E_INVALIDARG;
        if (!m_context->Ready())
            return KM_AUDIO_E_SERVICE_NOT_RUNNING;
        const std::wstring id = m_context->DefaultId(flow);
        if (id.empty())
            return KM_AUDIO_E_NOTFOUND;
        endpoint = std::make_shared<kmPulseEndpoint>(m_context, id, flow);
        return S_OK;
    }

    HRESULT GetEndpoint(const std::wstring& endpointId, std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        kmPulseDevice device;
        // Looks in the cache first, so a known device is found even while the connection is down;
        // Ready() only picks the error for an unknown id.
        if (!m_context->FindDevice(endpointId, device))
            return m_context->Ready() ? KM_AUDIO_E_NOTFOUND : KM_AUDIO_E_SERVICE_NOT_RUNNING;
        endpoint = std::make_shared<kmPulseEndpoint>(m_context, device.id, device.flow);
        return S_OK;
    }

    HRESULT RegisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        return m_context->Register(client);
    }
    HRESULT UnregisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        return m_context->Unregister(client);
    }

    kmPulseContext& Context() { return *m_context; }

private:
    const std::shared_ptr<kmPulseContext> m_context;
};

// Gives null both for an empty pointer and for an enumerator of another kind, which the module
// helpers report as E_NOINTERFACE.
kmPulseContext* ContextOf(const std::shared_ptr<kmAudioEnumerator>& enumerator) {
    auto* pulse = dynamic_cast<kmPulseEnumerator*>(enumerator.get());
    return pulse != nullptr ? &pulse->Context() : nullptr;
}

// A module argument value in single quotes. Inside them the server's argument
// parser takes backslash-quote as a quote and keeps every other backslash, so
// only the quote is escaped.
std::string QuoteArgument(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) {
        // For example it's becomes 'it\'s'.
        if (ch == '\'')
            quoted += '\\';
        quoted += ch;
    }
    return quoted + "'";
}

// A property value in double quotes for a property list text, which takes a
// backslash as escaping the next character.
std::string QuoteProperty(const std::string& text) {
    std::string quoted = "\"";
    for (char ch : text) {
        // The backslash needs escaping as well as the quote, or it would swallow the character
        // after it: a"b\c becomes "a\"b\\c".
        if (ch == '"' || ch == '\\')
            quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}

// Accepts only ASCII letters, digits, dot, underscore and hyphen. Keys stand unquoted in a
// property list, so a space or an equals sign in one would change how the text is split.
bool ValidKey(const std::string& key) {
    if (key.empty())
        return false;
    for (char ch : key) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '.' || ch == '_' || ch == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// When the server is not running the enumerator is still set along with the error code, so callers
// must not take that code to mean an empty pointer.
HRESULT kmAudioCreateEnumerator(std::shared_ptr<kmAudioEnumerator>& enumerator,
                                const kmAudioPulseOptions& options) {
    enumerator.reset();
    auto context = kmPulseContext::Acquire(options);
    if (!context)
        return E_OUTOFMEMORY;
    // Read before the move below, which leaves the local pointer empty.
    const bool ready = context->Ready();
    enumerator = std::make_shared<kmPulseEnumerator>(std::move(context));
    return ready ? S_OK : KM_AUDIO_E_SERVICE_NOT_RUNNING;
}

HRESULT kmAudioLoadModule(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& name,
                          const std::string& arguments, uint32_t& moduleIndex) {
    kmPulseContext* context = ContextOf(enumerator);
    if (context == nullptr)
        return E_NOINTERFACE;
    // The lambda only starts the operation; CallIndex supplies the callback and its user data and
    // fills moduleIndex.
    return context->CallIndex(
        [&](pa_context* c, pa_context_index_cb_t cb, void* ud) {
            return pa_context_load_module(c, name.c_str(), arguments.c_str(), cb, ud);
        },
        moduleIndex);
}

HRESULT kmAudioUnloadModule(const std::shared_ptr<kmAudioEnumerator>& enumerator, uint32_t moduleIndex) {
    kmPulseContext* context = ContextOf(enumerator);
    if (context == nullptr)
        return E_NOINTERFACE;
    return context->Call([&](pa_context* c, pa_context_success_cb_t cb, void* ud) {
        return pa_context_unload_module(c, moduleIndex, cb, ud);
    });
}

namespace {

// A property list text: a key is never quoted, so only plain keys pass.
std::string PropertyText(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string properties;
    for (const auto& [key, value] : list) {
        // A bad key is dropped here without an error. The load functions refuse such lists up
        // front, so this matters to callers that build the argument text directly.
        if (!ValidKey(key))
            continue;
        if (!properties.empty())
            properties += ' ';
        // The pairs a=1 and b=x y give a="1" b="x y".
        properties += key + "=" + QuoteProperty(value);
    }
    return properties;
}

bool ValidKeys(const std::vector<std::pair<std::string, std::string>>& list) {
    return std::all_of(list.begin(), list.end(), [](const auto& p) { return ValidKey(p.first); });
}

} // namespace

// Properties are quoted twice: each value in double quotes for the property list, then the whole
// list in single quotes as one module argument. The key k with the value it's ends up as
// source_properties='k="it\'s"'.
std::string kmAudioPipeSourceArguments(const kmAudioPipeSource& source) {
    const std::string properties = PropertyText(source.properties);
    std::string arguments =
        "source_name=" + QuoteArgument(source.sourceName) + " file=" + QuoteArgument(source.pipePath) +
        " format=" + QuoteArgument(source.format) + " rate=" + std::to_string(source.rate) +
        " channels=" + std::to_string(source.channels);
    // Without properties the argument is left out altogether.
    if (!properties.empty())
        arguments += " source_properties=" + QuoteArgument(properties);
    return arguments;
}

HRESULT kmAudioLoadPipeSource(const std::shared_ptr<kmAudioEnumerator>& enumerator,
                              const kmAudioPipeSource& source, uint32_t& moduleIndex) {
    // An empty property list passes ValidKeys; a single bad key fails the whole call before
    // anything is loaded.
    if (source.sourceName.empty() || source.pipePath.empty() || !ValidKeys(source.properties))
        return E_INVALIDARG;
    return kmAudioLoadModule(enumerator, "module-pipe-source", kmAudioPipeSourceArguments(source),
                             moduleIndex);
}

// The one place that forms the feed's name. The sink is created under it and the source looks for
// its monitor, so both must use this function: "mic" gives the sink "mic.feed" and the master
// "mic.feed.monitor".
std::string kmAudioFeedSinkName(const std::string& sourceName) {
    return sourceName + ".feed";
}

std::string kmAudioFeedSinkArguments(const kmAudioFedSource& source) {
    const std::string feed = kmAudioFeedSinkName(source.sourceName);
    return "sink_name=" + QuoteArgument(feed) + " format=float32le rate=" + std::to_string(source.rate) +
           " channels=" + std::to_string(source.channels) + " sink_properties=" +
           QuoteArgument("device.description=" + QuoteProperty("Feed of " + source.sourceName));
}

std::string kmAudioFedSourceArguments(const kmAudioFedSource& source) {
    const std::string properties = PropertyText(source.properties);
    // The server names a sink's monitor by adding ".monitor" to the sink's name. Rate and channels
    // match those of the feed sink, as both texts come from the same record.
    std::string arguments = "source_name=" + QuoteArgument(source.sourceName) +
                            " master=" + QuoteArgument(kmAudioFeedSinkName(source.sourceName) + ".monitor") +
                            " format=float32le rate=" + std::to_string(source.rate) +
                            " channels=" + std::to_string(source.channels);
    if (!properties.empty())
        arguments += " source_properties=" + QuoteArgument(properties);
    return arguments;
}

HRESULT kmAudioLoadFedSource(const std::shared_ptr<kmAudioEnumerator>& enumerator,
                             const kmAudioFedSource& source, uint32_t& feedModule, uint32_t& sourceModule) {
    if (source.sourceName.empty() || source.channels == 0 || source.rate == 0 ||
        !ValidKeys(source.properties))
        return E_INVALIDARG;
    // The sink goes first because the remap source names its monitor as master, which must exist
    // by then.
    HRESULT hr =
        kmAudioLoadModule(enumerator, "module-null-sink", kmAudioFeedSinkArguments(source), feedModule);
    if (FAILED(hr))
        return hr;
    hr =
        kmAudioLoadModule(enumerator, "module-remap-source", kmAudioFedSourceArguments(source), sourceModule);
    // Without the source the feed sink is of no use, so it is unloaded again. The result of that
    // is ignored to return the original error, and feedModule still holds the index of the
    // unloaded module.
    if (FAILED(hr))
        kmAudioUnloadModule(enumerator, feedModule);
    return hr;
}
