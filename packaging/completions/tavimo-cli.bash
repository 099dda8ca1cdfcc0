# bash completion for tavimo-cli
_tavimo_cli() {
  local cur prev words cword
  _init_completion || return
  local sub=""
  local i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      decode|encode|info) sub="${words[i]}"; break ;;
    esac
  done
  case "$prev" in
    --format) COMPREPLY=($(compgen -W "wav flac mp3" -- "$cur")); return ;;
    --rate)
      if [[ $sub == encode ]]; then
        COMPREPLY=($(compgen -W "8 12 16 24" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "8000 16000 22050 24000 44100 48000" -- "$cur"))
      fi
      return ;;
    --bitrate) COMPREPLY=($(compgen -W "8000 12000 16000 24000 32000 48000" -- "$cur")); return ;;
    --frames) COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur")); return ;;
    --complexity) COMPREPLY=($(compgen -W "0 1 2" -- "$cur")); return ;;
    --fec-distance) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --quality) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur")); return ;;
    -j|--jobs) COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur")); return ;;
    -o|--output) _filedir; return ;;
  esac
  case "$sub" in
    "")
      COMPREPLY=($(compgen -W "decode encode info --help --version" -- "$cur")) ;;
    decode)
      if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output -j --jobs -f --force -q --quiet -v --verbose --no-sync
                                 --format --rate --quality --help" -- "$cur"))
      else
        _filedir
      fi ;;
    encode)
      if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output -j --jobs -f --force -q --quiet -v --verbose --no-sync
                                 --rate --bitrate --frames --fec --fec-distance --complexity --allow-long --help" -- "$cur"))
      else
        _filedir '@(wav|WAV|flac|FLAC|mp3|MP3)'
      fi ;;
    info)
      if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
      else
        _filedir '@(slk|SLK|aud|AUD|amr|AMR)'
      fi ;;
  esac
}
complete -F _tavimo_cli tavimo-cli

# The player takes one voice file.
_tavimo() {
  local cur prev words cword
  _init_completion || return
  [[ $cword -eq 1 ]] && _filedir '@(slk|SLK|aud|AUD|amr|AMR)'
}
complete -F _tavimo tavimo
