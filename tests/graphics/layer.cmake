# The drawing-context tests run on the recording stand-in for OpenGL.
belvor_link_whole(test_graphics PRIVATE belvor_test_gl)
