// The soundtrack: an original piece in A minor at 120 beats a minute (speed 6, tempo 120:
// eight rows a second, a row is a sixteenth note), so every cue of the show falls on a row.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "content/detmath.h"
#include "content/pack.h"

namespace content {
namespace {

constexpr int kSpeed = 6;
constexpr int kTempo = 120;
constexpr uint32_t kRate = 16726;  // C-4 plays the sample at this rate
constexpr int kPeriod = 64;        // tonal samples: one cycle of C-4 is 64 samples

// Channels.
enum : int { kKick, kSnare, kHat, kBass, kPadA, kPadB, kPadC, kLead, kArp, kFx, kEcho, kChannels };
// Instruments (1-based, as patterns name them).
enum : uint8_t {
    kInsKick = 1,
    kInsSnare,
    kInsHat,
    kInsOpenHat,
    kInsBass,
    kInsPad,
    kInsLead,
    kInsPluck,
    kInsCrash,
    kInsZap,
    kInsBell
};

// ---- sample synthesis -------------------------------------------------------------------

uint8_t ToUnsigned8(double x) {
    double v = std::nearbyint(x * 127.0);
    v = std::clamp(v, -128.0, 127.0);
    return static_cast<uint8_t>(static_cast<int>(v) + 128);
}

std::vector<uint8_t> Quantise(const std::vector<double>& wave) {
    double peak = 0;
    for (double x : wave) {
        peak = std::max(peak, std::fabs(x));
    }
    double gain = peak > 0 ? 0.98 / peak : 0;
    std::vector<uint8_t> out;
    out.reserve(wave.size());
    for (double x : wave) {
        out.push_back(ToUnsigned8(x * gain));
    }
    return out;
}

S3mSample MakeSample(const char* name, const char* file, std::vector<double> wave,
                     uint32_t loopStart = 0, uint32_t loopEnd = 0) {
    S3mSample s;
    s.name = name;
    s.fileName = file;
    s.data = Quantise(wave);
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.c2spd = kRate;
    return s;
}

std::vector<double> SynthKick() {
    std::vector<double> w(5200);
    double phase = 0, amp = 1.0, sweep = 1.0;
    for (double& x : w) {
        double freq = 48.0 + 130.0 * sweep;
        phase += 2 * kPi * freq / kRate;
        x = DetSin(phase) * amp;
        // A short click on the attack gives the kick its punch.
        x += 0.25 * sweep * sweep * sweep * DetSin(phase * 3.0);
        sweep *= 0.99875;
        amp *= 0.99972;
    }
    return w;
}

std::vector<double> SynthSnare() {
    DetRandom rnd(0x51A2E);
    std::vector<double> w(4800);
    double phase = 0, toneAmp = 1.0, noiseAmp = 1.0, low = 0;
    for (double& x : w) {
        phase += 2 * kPi * 185.0 / kRate;
        double n = rnd.Signed();
        low += (n - low) * 0.55;
        x = 0.6 * DetSin(phase) * toneAmp + 0.8 * low * noiseAmp;
        toneAmp *= 0.9985;
        noiseAmp *= 0.99935;
    }
    return w;
}

std::vector<double> SynthHat(size_t length, double decay, uint32_t seed) {
    DetRandom rnd(seed);
    std::vector<double> w(length);
    double prev = 0, amp = 1.0;
    for (double& x : w) {
        double n = rnd.Signed();
        x = (n - prev) * amp;  // first difference: keeps the hiss bright
        prev = n;
        amp *= decay;
    }
    return w;
}

std::vector<double> SynthBass() {
    // One cycle: a softened saw over a sine sub, so it carries on small speakers too.
    std::vector<double> w(kPeriod);
    for (int i = 0; i < kPeriod; ++i) {
        double t = static_cast<double>(i) / kPeriod;
        double saw = 0;
        for (int h = 1; h <= 7; ++h) {
            saw += DetSin(2 * kPi * h * t) / h * (1.0 - h / 9.0);
        }
        w[static_cast<size_t>(i)] = 0.55 * saw + 0.7 * DetSin(2 * kPi * t);
    }
    return w;
}

std::vector<double> SynthPad() {
    // Three saws, 63, 64 and 65 cycles over the loop: a slow chorus that loops seamlessly.
    const size_t n = 4096;
    std::vector<double> raw(n);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / static_cast<double>(n);
        double v = 0;
        for (int voice = 63; voice <= 65; ++voice) {
            double p = t * voice;
            p -= static_cast<double>(static_cast<int64_t>(p));
            v += 1.0 - 2.0 * p;
        }
        raw[i] = v;
    }
    // A one-pole low-pass run twice round the loop, so its end meets its start.
    std::vector<double> w(n);
    double y = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            y += (raw[i] - y) * 0.22;
            w[i] = y;
        }
    }
    return w;
}

std::vector<double> SynthLead() {
    // A pulse of 30% duty with rounded edges, 64 cycles over the loop, and a second one of 65
    // cycles a little softer: two voices a quarter tone apart, beating slowly, like a chorus.
    const int cycles = 64;
    std::vector<double> w(static_cast<size_t>(kPeriod * cycles));
    for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / kPeriod;
        double v = 0;
        for (int h = 1; h <= 11; ++h) {
            const double duty = 0.30;
            double a = DetSin(kPi * h * duty) / h;
            v += a * DetCos(2 * kPi * h * t - kPi * h * duty);
            v += 0.6 * a * DetCos(2 * kPi * h * t * 65.0 / 64.0 - kPi * h * duty);
        }
        w[i] = v;
    }
    return w;
}

std::vector<double> SynthBell() {
    // Two-operator FM: a modulator at 3.5 times the carrier, its depth dying away faster
    // than the tone, so the strike is bright and the ring pure.
    std::vector<double> w(14000);
    double depth = 2.2, amp = 1.0;
    for (size_t i = 0; i < w.size(); ++i) {
        double t = static_cast<double>(i) / kPeriod;
        double attack = std::min(1.0, static_cast<double>(i) / 40.0);
        w[i] = attack * amp * DetSin(2 * kPi * t + depth * DetSin(2 * kPi * 3.5 * t));
        depth *= 0.9996;
        amp *= 0.99981;
    }
    return w;
}

std::vector<double> SynthPluck() {
    // Plucked string: a noise burst fed round a delay line of one period with averaging.
    DetRandom rnd(0xB1DD);
    std::vector<double> line(kPeriod);
    for (double& x : line) {
        x = rnd.Signed();
    }
    std::vector<double> w(9000);
    size_t pos = 0;
    for (double& x : w) {
        size_t next = (pos + 1) % line.size();
        double v = 0.4985 * (line[pos] + line[next]);
        x = line[pos];
        line[pos] = v;
        pos = next;
    }
    return w;
}

std::vector<double> SynthZap() {
    std::vector<double> w(7000);
    double phase = 0, amp = 1.0, freq = 1800.0;
    for (double& x : w) {
        phase += 2 * kPi * freq / kRate;
        x = DetSin(phase) * amp * (0.6 + 0.4 * DetSin(phase * 0.5));
        freq *= 0.99955;
        amp *= 0.99955;
    }
    return w;
}

std::vector<S3mSample> MakeSamples() {
    std::vector<S3mSample> s;
    s.push_back(MakeSample("kick", "KICK.SMP", SynthKick()));
    s.push_back(MakeSample("snare", "SNARE.SMP", SynthSnare()));
    s.push_back(MakeSample("closed hat", "HAT.SMP", SynthHat(900, 0.9955, 0x4A7)));
    s.push_back(MakeSample("open hat", "OHAT.SMP", SynthHat(5000, 0.99935, 0x0A7)));
    s.push_back(MakeSample("bass", "BASS.SMP", SynthBass(), 0, kPeriod));
    s.push_back(MakeSample("pad", "PAD.SMP", SynthPad(), 0, 4096));
    s.push_back(MakeSample("lead", "LEAD.SMP", SynthLead(), 0, 64 * kPeriod));
    s.push_back(MakeSample("pluck", "PLUCK.SMP", SynthPluck()));
    s.push_back(MakeSample("crash", "CRASH.SMP", SynthHat(20000, 0.99982, 0xC2A5)));
    s.push_back(MakeSample("zap", "ZAP.SMP", SynthZap()));
    s.push_back(MakeSample("bell", "BELL.SMP", SynthBell()));
    s[0].volume = 64;
    s[2].volume = 40;
    s[3].volume = 36;
    s[5].volume = 40;
    s[8].volume = 40;
    return s;
}

// ---- composition ------------------------------------------------------------------------

// Note numbers: octave * 12 + semitone; C-4 = 48.
constexpr int kA4 = 57;

uint8_t NoteByte(int n) {
    n = std::clamp(n, 0, 95);
    return static_cast<uint8_t>(((n / 12) << 4) | (n % 12));
}

struct Chord {
    int root;   // semitone of C-based octave 0..11
    int third;  // semitones above root
    int fifth;
};

constexpr Chord kAm{9, 3, 7}, kF{5, 4, 7}, kC{0, 4, 7}, kG{7, 4, 7}, kDm{2, 3, 7}, kE{4, 4, 7};

// Melody letters: semitones relative to A-4; '.' holds, '-' cuts, anything else is a rest.
int MelodyOffset(char c) {
    switch (c) {
        case 'e':
            return -5;
        case 'f':
            return -4;
        case 'g':
            return -2;
        case '#':
            return -1;
        case '0':
            return 0;
        case '1':
            return 2;
        case '2':
            return 3;
        case '3':
            return 5;
        case '4':
            return 7;
        case '5':
            return 8;
        case '6':
            return 10;
        case '7':
            return 12;
        case '8':
            return 14;
        case '9':
            return 15;
        case 'A':
            return 17;
        case 'B':
            return 19;
        default:
            return 1000;
    }
}

struct Section {
    int rows;
    std::vector<Chord> chords;  // one a bar, cycling
    const char* kick;           // 16 steps, 'x' loud 'o' soft
    const char* snare;
    const char* hat;                // 'x' closed, 'o' open
    const char* bass;               // 'r' root, 'o' octave, 'f' fifth, '-' cut
    const char* arp;                // 'x' plays the next chord tone
    std::vector<std::string> lead;  // one 16-step string a bar, cycling; empty = none
    int padVolume;                  // 0 = no pad
    int leadVolume;
    int arpVolume;
    int bassVolume;
    int fadeIn;      // rows of fade-in at the start (pads, arp, lead)
    int fadeOut;     // rows of fade-out at the end
    bool crash;      // a crash on the first row
    int leadOctave;  // added to the melody, in octaves
};

const std::vector<std::string> kThemeA = {"4...3.2.0...2.3.", "5...4.3.2...0.2.",
                                          "4...2.4.7...6.4.", "3.......1.2.3.4."};
const std::vector<std::string> kThemeB = {"7...6.4.6.7...4.", "5.....4.3...2.3.",
                                          "4...7.9.7.6.4.2.", "3.......-.1.3.1."};
const std::vector<std::string> kThemeC = {
    // over Dm F G E
    "3.5.7.5.3...2.3.",
    "5...7...9...7.5.",
    "6.....7.8.....6.",
    "#.......4.......",
};
const std::vector<std::string> kBreak = {"7.......6...4...", "5...............", "4.......2...4...",
                                         "3...........-..."};
const std::vector<std::string> kDogTune = {"0-0-4-0-3-2-0-g-", "0-0-4-7-6-4-3---",
                                           "0-0-4-0-3-2-0-2-", "4-3-2-1-0---7---"};
const std::vector<std::string> kBirdTune = {"7989797.B.A.9.7.", "8A8A8.7.6.5.4...",
                                            "797979B.A.9.7.6.", "4.6.7.8.9...7..."};
const std::vector<std::string> kFinale = {
    "7...7.8.9...8.7.",
    "5...7...9...A...",
    "B...A.9.7...9.A.",
    "B.......A.......",
};

std::vector<Section> Sections() {
    const std::vector<Chord> pop = {kAm, kF, kC, kG};
    const std::vector<Chord> dark = {kDm, kF, kG, kE};
    const std::vector<Chord> lift = {kF, kG, kAm, kAm};
    return {
        // 0-7 s and 7-14 s: the logo, then the title.
        {56, pop, "", "", "", "", "x.x.x.x.x.x.x.x.", {}, 34, 0, 20, 0, 48, 0, false, 0},
        {56, pop, "x...x...x...x...", "", "..x...x...x...x.", "r..r..r.r..r..r.",
         "x.x.x.x.x.x.x.x.", kThemeA, 34, 30, 22, 40, 0, 0, true, 0},
        // 14-34 s: the credits.
        {160, pop, "x...x...x...x...", "....x.......x...", "x.x.x.x.x.x.x.xo", "r.or.or.r.or.ofo",
         "xxxxxxxxxxxxxxxx", kThemeA, 30, 44, 22, 46, 0, 0, true, 0},
        // 34-62 s: the first big scene.
        {224, dark, "x...x...x...x.o.", "....x.......x..x", "xxxxxxxxxxxxxxxo", "r.r.o.r.r.r.o.f.",
         "x.xxx.xxx.xxx.xx", kThemeC, 30, 46, 20, 48, 0, 0, true, 0},
        // 62-69 s: interlude, drums out.
        {56, pop, "", "", "", "r.......r.......", "", kBreak, 40, 40, 0, 36, 0, 0, true, 0},
        // 69-99 s: the second big scene, the peak.
        {240, lift, "x...x...x...x...", "....x.......x.x.", "xoxxxoxxxoxxxoxo", "rroorrffrroorrff",
         "xxxxxxxxxxxxxxxx", kThemeB, 32, 48, 24, 50, 16, 0, true, 1},
        // 99-106 s: interlude, arp and bass only.
        {56,
         dark,
         "",
         "",
         "....o.......o...",
         "r...r...r...r...",
         "x.xxx.xxx.xxx.xx",
         {},
         24,
         0,
         30,
         36,
         0,
         0,
         true,
         0},
        // 106-114 s: the dog, bouncy.
        {64, pop, "x..xx...x..xx...", "....x.......x...", "x.xxx.xxx.xxx.xx", "r-r-o-r-f-r-o-r-",
         "", kDogTune, 0, 44, 0, 48, 0, 0, true, 0},
        // 114-122 s: the bird, light and high.
        {64, lift, "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "r...o...r...o...",
         "xxxxxxxxxxxxxxxx", kBirdTune, 26, 40, 18, 38, 0, 0, true, 0},
        // 122-127 s: half time.
        {40,
         dark,
         "x.........x.....",
         "........x.......",
         "x...x...x...x...",
         "r.......o.......",
         "",
         {},
         40,
         0,
         0,
         44,
         0,
         0,
         true,
         0},
        // 127-137 s: the closing picture, everything at once, then the long fade: silent by
        // 136.5 s, half a second before the show stops the music.
        {80, pop, "x...x...x...x...", "....x.......x...", "xoxxxoxxxoxxxoxo", "r.or.or.r.or.ofo",
         "xxxxxxxxxxxxxxxx", kFinale, 34, 50, 22, 50, 0, 44, true, 0},
    };
}

struct Song {
    std::vector<std::vector<S3mCell>> rows;  // every row of the piece, kChannels cells each
    std::vector<int> sectionStart;
};

int Scaled(int volume, int row, const Section& s) {
    double f = 1.0;
    if (s.fadeIn > 0 && row < s.fadeIn) {
        f = static_cast<double>(row + 1) / (s.fadeIn + 1);
    }
    int fromEnd = s.rows - row;
    if (s.fadeOut > 0 && fromEnd <= s.fadeOut) {
        f = std::min(f, static_cast<double>(fromEnd - 1) / s.fadeOut);
    }
    return std::clamp(static_cast<int>(volume * f), 0, 64);
}

// Notes' volumes are composed for the balance of the parts and scaled by these in the module:
// the sustained parts (bass, pad, lead, arpeggio) carry the loudness, a 1-s RMS of -19 dBFS;
// the drums, whose hits stack into the peaks, stay a little below their composed volume,
// since the player's mix flattens everything above half its full scale (-6 dBFS).
constexpr double kToneGain = 1.9, kDrumGain = 0.8;

void Note(S3mCell& c, int note, uint8_t instrument, int volume) {
    c.note = NoteByte(note);
    c.instrument = instrument;
    bool drum = instrument <= kInsOpenHat || instrument >= kInsCrash;
    c.volume = static_cast<uint8_t>(
        std::clamp(static_cast<int>(volume * (drum ? kDrumGain : kToneGain)), 0, 64));
}

char Step(const char* pattern, int row) {
    size_t n = std::char_traits<char>::length(pattern);
    return n ? pattern[static_cast<size_t>(row) % n] : '.';
}

// Global volume of each section: quiet interludes, the tunnel flight loudest.
constexpr int kSectionLevel[] = {44, 60, 58, 58, 50, 60, 54, 60, 62, 56, 60};

// Global volume on a row of a section: its level from the first row, and in a fading section a
// ramp down that reaches 0 four rows (half a second) before the section ends.
int GlobalVolumeAt(const Section& s, int level, int row) {
    if (s.fadeOut <= 4) {
        return level;
    }
    int fadeStart = s.rows - s.fadeOut, fadeRows = s.fadeOut - 4;
    if (row < fadeStart) {
        return level;
    }
    return std::max(0, level * (fadeRows - (row - fadeStart) - 1) / fadeRows);
}

Song Compose() {
    Song song;
    const std::vector<Section> sections = Sections();
    for (size_t si = 0; si < sections.size(); ++si) {
        const Section& s = sections[si];
        const int level = kSectionLevel[si % std::size(kSectionLevel)];
        int base = static_cast<int>(song.rows.size());
        song.sectionStart.push_back(base);
        std::vector<int> pending(static_cast<size_t>(s.rows) + 4, -1);
        int arpIndex = 0;
        for (int r = 0; r < s.rows; ++r) {
            std::vector<S3mCell> row(kChannels);
            const Chord& ch = s.chords[static_cast<size_t>(r / 16) % s.chords.size()];
            int step = r % 16;
            // Drums.
            char k = Step(s.kick, r);
            if (k == 'x' || k == 'o') {
                Note(row[kKick], 48, kInsKick, k == 'x' ? 52 : 34);
            }
            char sn = Step(s.snare, r);
            int fill = r - (s.rows - 4);
            // The last beat of each 8-s phrase (four bars) gets a fill of its own.
            const int phraseRow = r % 64;
            const bool phraseFill = s.snare[0] != 0 && phraseRow >= 60 && r < s.rows - 4;
            if (s.snare[0] != 0 && s.fadeOut == 0 && fill >= 0) {
                // A roll over the last beat announces the next section.
                Note(row[kSnare], 48, kInsSnare, 34 + 6 * fill);
            } else if (phraseFill) {
                if (phraseRow != 61) {
                    Note(row[kSnare], 48, kInsSnare, 30 + 6 * (phraseRow - 60));
                }
                if (phraseRow == 63) {
                    Note(row[kHat], 48, kInsOpenHat, 34);
                }
            } else if (sn == 'x') {
                Note(row[kSnare], 48, kInsSnare, 52);
            }
            char h = Step(s.hat, r);
            if (phraseFill) {
                // the fill's open hat, set above
            } else if (h == 'x') {
                Note(row[kHat], 48, kInsHat, step % 4 == 2 ? 40 : 26);
            } else if (h == 'o') {
                Note(row[kHat], 48, kInsOpenHat, 32);
            }
            // Bass, two octaves below the chord.
            char b = Step(s.bass, r);
            int root = 24 + ch.root;
            if (b == 'r') {
                Note(row[kBass], root, kInsBass, s.bassVolume * 4 / 5);
            } else if (b == 'o') {
                Note(row[kBass], root + 12, kInsBass, (s.bassVolume - 6) * 4 / 5);
            } else if (b == 'f') {
                Note(row[kBass], root + ch.fifth, kInsBass, (s.bassVolume - 4) * 4 / 5);
            } else if (b == '-') {
                row[kBass].note = kS3mNoteCut;
            }
            // Pads: the chord held for the bar, voiced around C-4.
            if (s.padVolume > 0 && (step == 0 || r == 0)) {
                int pr = 48 + ch.root;
                int v = Scaled(s.padVolume, r, s);
                Note(row[kPadA], pr, kInsPad, v);
                Note(row[kPadB], pr + ch.third, kInsPad, v);
                Note(row[kPadC], pr + ch.fifth, kInsPad, v);
            } else if (s.padVolume > 0 && (s.fadeIn > 0 || s.fadeOut > 0) && step % 4 == 0) {
                int v = Scaled(s.padVolume, r, s);
                row[kPadA].volume = row[kPadB].volume = row[kPadC].volume = static_cast<uint8_t>(v);
            }
            // Arpeggio: chord tones up and down over two octaves.
            if (Step(s.arp, r) == 'x') {
                static const int shape[] = {0, 1, 2, 3, 4, 3, 2, 1};
                int idx = shape[arpIndex % 8];
                ++arpIndex;
                int tones[] = {0, ch.third, ch.fifth, 12, 12 + ch.third};
                Note(row[kArp], 60 + ch.root + tones[idx] - (ch.root > 7 ? 12 : 0), kInsPluck,
                     Scaled(s.arpVolume, r, s));
                row[kArp].command = kCmdSpecial;  // S8x: pan, every other note to the far side
                row[kArp].info = static_cast<uint8_t>(arpIndex % 2 ? 0x80 : 0x8F);
            }
            // Lead and its echo.
            if (!s.lead.empty() && s.leadVolume > 0) {
                const std::string& bar = s.lead[static_cast<size_t>(r / 16) % s.lead.size()];
                char c = bar[static_cast<size_t>(step) % bar.size()];
                int off = MelodyOffset(c);
                // Every other phrase answers the one before: its second and fourth bars an
                // octave up. Every eight bars the tune passes from the lead to the bell.
                const int bar16 = r / 16;
                const bool answer = (bar16 / 4) % 2 == 1 && bar16 % 2 == 1;
                const bool bell = (bar16 / 8) % 2 == 1;
                if (off != 1000) {
                    int n = kA4 + off + 12 * s.leadOctave + (answer ? 12 : 0);
                    Note(row[kLead], n, bell ? kInsBell : kInsLead, Scaled(s.leadVolume, r, s));
                    pending[static_cast<size_t>(r) + 3] = n;
                } else if (c == '-') {
                    row[kLead].note = kS3mNoteCut;
                } else if (c == '.' && step % 4 == 2) {
                    // Long notes get a gentle vibrato once they have sounded a while.
                    row[kLead].command = kCmdVibrato;
                    row[kLead].info = 0x34;
                }
                if (pending[static_cast<size_t>(r)] >= 0) {
                    Note(row[kEcho], pending[static_cast<size_t>(r)], kInsLead,
                         Scaled(s.leadVolume * 2 / 3, r, s));
                }
            }
            if (r == 0 && s.crash) {
                Note(row[kFx], 48, kInsCrash, 44);
            }
            if (r == s.rows - 1 && song.sectionStart.size() > 1 && s.fadeOut == 0 &&
                s.kick[0] != 0) {
                // A falling zap leads into the next section.
                Note(row[kFx], 60, kInsZap, 24);
            }
            // The global volume rides on the hat channel, which has no effects of its own.
            int gv = GlobalVolumeAt(s, level, r);
            if (r == 0 || gv != GlobalVolumeAt(s, level, r - 1)) {
                row[kHat].command = kCmdGlobalVolume;
                row[kHat].info = static_cast<uint8_t>(gv);
            }
            song.rows.push_back(row);
        }
    }
    // The end: one silent row that the module repeats for ever (BuildMusic points its jump at
    // itself), so a player that keeps going after the show's last second stays silent instead
    // of starting the piece again.
    song.sectionStart.push_back(static_cast<int>(song.rows.size()));
    std::vector<S3mCell> tail(kChannels);
    for (S3mCell& c : tail) {
        c.note = kS3mNoteCut;
    }
    tail[kHat].command = kCmdGlobalVolume;
    tail[kHat].info = 0;
    song.rows.push_back(tail);
    return song;
}

}  // namespace

S3mModule BuildMusic() {
    S3mModule m;
    m.title = "Druml - Glasswork";
    m.initialSpeed = kSpeed;
    m.initialTempo = kTempo;
    m.globalVolume = 64;
    m.masterVolume = 0x30;
    // Wide: the pad's three voices left, centre and right, hats right, the lead left of centre
    // with its echo on the right, the arpeggio thrown from side to side; kick, snare and bass
    // stay in the middle.
    m.channelPan = {8, 8, 14, 8, 0, 10, 15, 2, 8, 12, 15};
    uint8_t left = 0, right = 8;  // channel settings: 0-7 left channels, 8-15 right
    for (uint8_t pan : m.channelPan) {
        m.channelSettings.push_back(pan < 8 ? left++ : right++);
    }
    m.samples = MakeSamples();

    Song song = Compose();
    // Cut each section into patterns of at most 64 rows; a short one ends with a break.
    std::vector<std::vector<uint8_t>> packedSeen;
    for (size_t si = 0; si < song.sectionStart.size(); ++si) {
        int start = song.sectionStart[si];
        int end = si + 1 < song.sectionStart.size() ? song.sectionStart[si + 1]
                                                    : static_cast<int>(song.rows.size());
        for (int at = start; at < end; at += kS3mRows) {
            int length = std::min<int>(kS3mRows, end - at);
            S3mPattern p(kChannels);
            for (int r = 0; r < length; ++r) {
                for (int c = 0; c < kChannels; ++c) {
                    p.At(r, c) = song.rows[static_cast<size_t>(at + r)][static_cast<size_t>(c)];
                }
            }
            if (si + 1 == song.sectionStart.size()) {
                S3mCell& loop = p.At(length - 1, kFx);
                loop.command = kCmdJump;
                loop.info = static_cast<uint8_t>(m.orders.size());
            } else if (length < kS3mRows) {
                S3mCell& brk = p.At(length - 1, kFx);
                brk.command = kCmdBreak;
                brk.info = 0;
            }
            std::vector<uint8_t> packed = PackS3mPattern(p);
            auto found = std::find(packedSeen.begin(), packedSeen.end(), packed);
            if (found != packedSeen.end()) {
                m.orders.push_back(static_cast<uint8_t>(found - packedSeen.begin()));
            } else {
                m.orders.push_back(static_cast<uint8_t>(m.patterns.size()));
                m.patterns.push_back(p);
                packedSeen.push_back(packed);
            }
        }
    }
    return m;
}

}  // namespace content
