// The druml-tool commands; each gets the arguments after its name and returns the exit status.
#pragma once

int ToolPicture(int argc, char** argv);
int ToolScene(int argc, char** argv);
int ToolRender(int argc, char** argv);
int ToolBench(int argc, char** argv);
int ToolSheet(int argc, char** argv);
int ToolVerify(int argc, char** argv);
