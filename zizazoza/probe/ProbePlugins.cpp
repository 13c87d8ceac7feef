// Vamp plug-ins that the host's tests run: they report what they were given, so that a test can
// see the blocks, times, channels and parameters the host handed over, and they fail on demand.
//   recorder: 1 or 2 channels, parameters gain and offset. Output "blocks": per block one feature
//     without a timestamp: gain, offset, channels, the step and block size, the block's time in
//     frames, the count of frames from the last non-zero one on, the first two samples of each
//     channel. Output "transients": one feature per block with its own timestamp (the block time)
//     and a label. Output "labels": at the end, features with awkward labels, durations and
//     timestamps. Its remaining features on "blocks" carry the label "end".
//   stereo: exactly two channels. failing: initialise returns false. throwing: process throws.
#include <vamp-sdk/Plugin.h>
#include <vamp-sdk/PluginAdapter.h>

#include <stdexcept>
#include <string>

namespace {

class Probe : public Vamp::Plugin
{
public:
    Probe(float rate, std::string identifier) : Vamp::Plugin(rate), identifier_(std::move(identifier)) {}

    std::string getIdentifier() const override { return identifier_; }
    std::string getName() const override { return "Probe " + identifier_; }
    std::string getDescription() const override { return ""; }
    std::string getMaker() const override { return "Tenvol tests"; }
    int getPluginVersion() const override { return 1; }
    std::string getCopyright() const override { return ""; }
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getMinChannelCount() const override { return identifier_ == "stereo" ? 2 : 1; }
    size_t getMaxChannelCount() const override { return 2; }

    ParameterList getParameterDescriptors() const override
    {
        ParameterList list;
        for (const char* id : {"gain", "offset"}) {
            ParameterDescriptor d;
            d.identifier = id;
            d.name = id;
            d.minValue = -1e9f;
            d.maxValue = 1e9f;
            d.defaultValue = id == std::string("gain") ? 1.0f : 0.0f;
            list.push_back(d);
        }
        return list;
    }
    float getParameter(std::string id) const override { return id == "gain" ? gain_ : offset_; }
    void setParameter(std::string id, float value) override { (id == "gain" ? gain_ : offset_) = value; }

    OutputList getOutputDescriptors() const override
    {
        OutputList list;
        for (const char* id : {"blocks", "transients", "labels"}) {
            OutputDescriptor d;
            d.identifier = id;
            d.name = std::string("Probe ") + id;
            d.sampleType = id == std::string("blocks") ? OutputDescriptor::OneSamplePerStep
                                                       : OutputDescriptor::VariableSampleRate;
            list.push_back(d);
        }
        return list;
    }

    bool initialise(size_t channels, size_t step, size_t block) override
    {
        channels_ = channels;
        step_ = step;
        block_ = block;
        return identifier_ != "failing";
    }
    void reset() override {}

    FeatureSet process(const float* const* inputs, Vamp::RealTime time) override
    {
        if (identifier_ == "throwing")
            throw std::runtime_error("probe failure \xff");
        Feature f;
        f.values = {gain_,
                    offset_,
                    float(channels_),
                    float(step_),
                    float(block_),
                    float(Vamp::RealTime::realTime2Frame(time, (unsigned)(m_inputSampleRate + 0.5f)))};
        std::size_t silentTail = block_;
        while (silentTail > 0 && inputs[0][silentTail - 1] == 0.0f)
            --silentTail;
        f.values.push_back(float(block_ - silentTail));
        for (size_t c = 0; c < channels_; ++c) {
            f.values.push_back(inputs[c][0]);
            f.values.push_back(inputs[c][1]);
        }
        Feature onset;
        onset.hasTimestamp = true;
        onset.timestamp = time;
        onset.label = "onset";
        FeatureSet set;
        set[0].push_back(f);
        set[1].push_back(onset);
        return set;
    }

    FeatureSet getRemainingFeatures() override
    {
        FeatureSet set;
        Feature end;
        end.label = "end";
        set[0].push_back(end);
        Feature a;
        a.hasTimestamp = true;
        a.timestamp = Vamp::RealTime(0, -250000000);
        a.hasDuration = true;
        a.duration = Vamp::RealTime(0, 100000000);
        a.values = {0.5f, 2.0f, 1234567.0f};
        a.label = "two\r\nlines \xc3\xa9 \xe2\x82 \xed\xa0\x80!";
        Feature b;
        b.hasTimestamp = true;
        b.timestamp = Vamp::RealTime(61, 5);
        b.label = std::string("cut\0hidden", 10);
        set[2] = {a, b};
        return set;
    }

private:
    std::string identifier_;
    float gain_ = 1.0f;
    float offset_ = 0.0f;
    size_t channels_ = 0, step_ = 0, block_ = 0;
};

template <const char* Identifier> class Named : public Probe
{
public:
    explicit Named(float rate) : Probe(rate, Identifier) {}
};

constexpr char recorder[] = "recorder";
constexpr char stereo[] = "stereo";
constexpr char failing[] = "failing";
constexpr char throwing[] = "throwing";

Vamp::PluginAdapter<Named<recorder>> recorderAdapter;
Vamp::PluginAdapter<Named<stereo>> stereoAdapter;
Vamp::PluginAdapter<Named<failing>> failingAdapter;
Vamp::PluginAdapter<Named<throwing>> throwingAdapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1)
        return nullptr;
    switch (index) {
    case 0:
        return recorderAdapter.getDescriptor();
    case 1:
        return stereoAdapter.getDescriptor();
    case 2:
        return failingAdapter.getDescriptor();
    case 3:
        return throwingAdapter.getDescriptor();
    default:
        return nullptr;
    }
}
