# The program: every layer, linked whole.
belvor_add_program(belvor-scada ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
