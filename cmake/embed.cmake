# Embeds files into an object library with the assembler's .incbin, so large
# data (tracks, pixels, pages, scripts) stays out of generated C arrays.
# kestrune_embed(<target> <symbol> <file>) defines
#   extern const unsigned char <symbol>[]; extern const unsigned char <symbol>_end[];
function(kestrune_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${out}.in"
"    .section .rodata.${symbol},\"a\",@progbits
    .global ${symbol}
    .global ${symbol}_end
    .balign 16
${symbol}:
    .incbin \"${abs}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file("${out}.in" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
