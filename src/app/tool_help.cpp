// The druml-tool commands as their users see them: options, usage lines and help, one place.
#include "app/tool_options.h"

namespace {

// FILE, with an example of a path inside the data directory.
std::string FileHelp(const char* example) {
    // The explicit std::string makes the + signs join strings; two plain character pointers cannot
    // be added. The example is passed with a doubled backslash in the source and prints with one.
    return std::string(
               "  FILE                a file on the host, or a path inside the data directory such "
               "as\n"
               "                      ") +
           example + "\n";
}
// Shared by the commands that take a scene or picture FILE. As a namespace-scope string it is
// built during static initialisation, while MakeCommands runs only at the first ToolCommands call,
// so that call must not come from another file's static initialiser.
const std::string kDataHelp =
    "  --data DIR          where paths inside the data directory and a scene's textures are\n"
    "                      looked up (default: for a host file, the directory above scenes/\n"
    "                      when it lies in a folder named scenes, else its own folder;\n"
    "                      otherwise the current directory when it holds the show's files,\n"
    "                      else the content pack built with the program)\n";

// Each entry lists, in order, the name, whether a FILE argument is accepted, the options, the
// usage lines with their summaries, and the details text. ReadToolArgs parses by the options,
// whereas the details are only printed, so an option that is added or renamed has to be changed in
// both, and in the command that asks for it by name.
std::vector<ToolCommand> MakeCommands() {
    std::vector<ToolCommand> commands;
    // An option's second string is the placeholder for its value, shown in the "needs a value"
    // message. Having one at all is what makes ReadToolArgs consume the following argument.
    commands.push_back(
        {"picture",
         true,
         {{"--out", "OUT.png"}, {"--data", "DIR"}},
         {{"FILE [--out OUT.png] [--data DIR]", "decode with the demo's loader; print \"W H\""}},
         FileHelp("textures\\credits.gif") +
             "  --out OUT.png       also write the picture as an indexed PNG\n" + kDataHelp});
    // The nullptr marks --no-textures as a plain flag: the argument after it is read on its own
    // and not taken as its value.
    commands.push_back(
        {"scene",
         true,
         {{"--data", "DIR"}, {"--no-textures", nullptr}, {"--frame", "F"}},
         {{"FILE [--data DIR] [--no-textures] [--frame F]", "the loaded scene as JSON"}},
         FileHelp("scenes\\bah.3ds") + kDataHelp +
             "  --no-textures       do not load the materials' pictures\n"
             "  --frame F           activate the scene and step its animation up to frame F\n"
             "                      (0 to 65535)\n"});
    // The usage line shows --frame and --out without brackets because they are required, but the
    // option table cannot express that. ReadToolArgs accepts a command line without them, so the
    // check is left to the command, which has ToolArgumentMissing for the message.
    commands.push_back(
        {"render",
         true,
         {{"--frame", "F"}, {"--out", "OUT.png"}, {"--data", "DIR"}},
         {{"FILE --frame F --out OUT.png [--data DIR]", "one frame, the demo's renderer"}},
         FileHelp("scenes\\bah.3ds") +
             "  --frame F           the frame to draw (0 to 65535); the animation is stepped up\n"
             "                      to it from the first frame\n"
             "  --out OUT.png       the indexed PNG to write\n" +
             kDataHelp});
    // With false here, an argument that does not start with a dash is refused. The data help is
    // written out separately because there is no host file to derive a directory from. The 0.5 in
    // the text repeats the default of BenchOptions::seconds, and the scene names repeat
    // kSceneNames, so they change together. A value of 0 still gives one pass per scene, since
    // BenchScene tests the time after drawing.
    commands.push_back(
        {"bench",
         false,
         {{"--data", "DIR"},
          {"--json", nullptr},
          {"--seconds", "S"},
          {"--frames", "N"},
          {"--scene", "NAME"}},
         {{"[--data DIR] [--json] [--seconds S] [--frames N] [--scene NAME]",
           "frames per second of each scene, fill rates"}},
         "  --data DIR          the show's files (default: the current directory when it holds\n"
         "                      them, else the content pack built with the program)\n"
         "  --json              one JSON object instead of the table\n"
         "  --seconds S         run each measurement for at least S seconds (default 0.5;\n"
         "                      0: once)\n"
         "  --frames N          play only the first N frames of each scene (default: all)\n"
         "  --scene NAME        measure only that scene: cred, bah, bah2, dog or bird (all five\n"
         "                      are still loaded first, as the show loads them)\n"});
    // Three forms share one option list, which is the union of what they use. The parser therefore
    // does not object to a mix such as --pictures with --sparkle, nor to a missing FILE; which
    // options belong together is not recorded in this table.
    commands.push_back(
        {"sheet",
         true,
         {{"--out", "OUT.png"},
          {"--frames", "N"},
          {"--backdrop", "PICTURE"},
          {"--data", "DIR"},
          {"--pictures", nullptr},
          {"--sparkle", "PREFIX"},
          {"--seconds", "S"}},
         {{"FILE --out OUT.png [--frames N] [--backdrop PICTURE] [--data DIR]",
           "frames across a scene as one contact sheet"},
          {"--pictures --out OUT.png [--data DIR]", "the eight pictures of the running order"},
          {"FILE --sparkle PREFIX [--seconds S] [--data DIR]",
           "how much of some meshes' area flickers"}},
         FileHelp("scenes\\bah.3ds") +
             "  --out OUT.png       the PNG to write: indexed for a scene (four frames a row),\n"
             "                      RGB for the pictures (each has its own palette)\n"
             "  --frames N          frames on the sheet, 1 to 64 (default 12), first to last\n"
             "  --backdrop PICTURE  a picture drawn behind every frame, found as FILE is (the\n"
             "                      show's first scene has textures\\credits.gif)\n"
             "  --pictures          the eight pictures of the running order instead of a scene\n"
             "  --sparkle PREFIX    print the share of the pixels of the meshes named PREFIX...\n"
             "                      that change colour between consecutive frames at 70 frames\n"
             "                      a second, and that change and change straight back\n"
             "  --seconds S         the scene's time in the show, for --sparkle (1 to 3600,\n"
             "                      default 20)\n" +
             kDataHelp});
    // The option list is empty, and --help needs no entry here or in the other commands:
    // ReadToolArgs tests for it and -h before it searches the table.
    commands.push_back(
        {"verify",
         true,
         {},
         {{"CAPTURE [HASHES]", "a capture's frames and sound against their hashes"}},
         "  CAPTURE             a capture directory (000000.png, ... and audio.wav), a video\n"
         "                      (.mkv; decoded by the ffmpeg program) or another run's hash file\n"
         "  HASHES              the hash file a recording writes: DIR/hashes.txt in a capture\n"
         "                      directory, PATH.hashes.txt beside a video (default: CAPTURE's\n"
         "                      own)\n"
         "Names the first frame whose pixels or sound differ, or that is missing or extra.\n"
         "Pixels are compared as the screen shows them (8-bit RGB), so a directory and a .mkv\n"
         "of the same show agree; an .mp4 is not lossless and never matches.\n"
         "Exit status: 0 when every frame and sample is the same, 1 when something differs, 2\n"
         "for arguments it cannot use or a capture it cannot read at all.\n"});
    return commands;
}

}  // namespace

const std::vector<ToolCommand>& ToolCommands() {
    // Built once, on the first call, and constant afterwards. The pointers FindToolCommand hands
    // out point into this vector, so they stay valid while the program runs. ToolOverview prints
    // the commands in the order they were added.
    static const std::vector<ToolCommand> commands = MakeCommands();
    return commands;
}
