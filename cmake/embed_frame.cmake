# Writes the default page frame as a C++ array: cmake -DINPUT=... -DOUTPUT=... -P embed_frame.cmake
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE ${OUTPUT}
     "// The default page frame, made from beispiele/rahmen.html when the tool is built.\n"
     "#include \"page/frame.h\"\n\n"
     "namespace sprungel {\n\n"
     "namespace {\n\nconstexpr char kFrame[] = {${bytes}};\n\n}  // namespace\n\n"
     "std::string_view DefaultFrame() {\n  return {kFrame, sizeof kFrame};\n}\n\n"
     "}  // namespace sprungel\n")
