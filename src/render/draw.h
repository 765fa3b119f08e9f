// The draw pass: sorted faces, farthest first, then the frame to the screen.
#pragma once

void DrawScene();
