// Rows of the languages written in Latin script. Each list follows
// kDialogWords: 0-5, 37-66, 120, 123.
#include "imaging/core/iewords/internal.h"

using ie::detail::DialogWords;
using ie::detail::loadDialogWords;

namespace {
// Holds the dialog texts of twelve languages and the loaders that hand each list to its row. A
// list has 38 entries, and position alone decides the word: entries 0 to 5 are words 0 to 5, entry
// 6 is word 37, entry 35 is word 66, and the last two are words 120 and 123. Words outside the
// list, such as 7 "Contrast", have no text here, so IEGetWord answers with the English one.
// IEWordsLoadAll calls the loaders on the first look-up, and IEWordsReload may run them again
// later.
constexpr DialogWords kItalian = {
    "Anteprima", "Originale", "Risultato", "OK", "Annulla", "Blocca anteprima", "Anteprima parametri", "Qualità",
    "Metodo DCT", "Fattore di smussatura", "Scala di grigi", "Huffman ottimizzato", "Dimensione originale",
    "Dimensione compressa", "Avanzate", "Progressivo", "Compressione", "Indice immagine", "Fotometria",
    "Informazioni documento acquisito", "Nome", "Descrizione", "Nome pagina", "Numero pagina", "di",
    "Posizione orizz. (pollici)", "Posizione vert. (pollici)", "Colori", "Trasparente", "Colore trasparente",
    "Interlacciato", "Sfondo", "Posizione orizz.", "Posizione vert.", "Tempo di ritardo", "Filtro", "Applica",
    "Tasso"};
// The texts are UTF-8, so a string's size counts bytes and not letters: "Qualität" has 8 letters
// but takes 9 bytes. Cutting or padding by size can split a letter.
constexpr DialogWords kGerman = {
    "Vorschau", "Original", "Ergebnis", "OK", "Abbrechen", "Vorschau sperren", "Parametervorschau", "Qualität",
    "DCT-Methode", "Glättungsfaktor", "Graustufen", "Optimales Huffman", "Originalgröße", "Komprimierte Größe",
    "Erweitert", "Progressiv", "Komprimierung", "Bildindex", "Photometrie", "Angaben zum gescannten Dokument",
    "Name", "Beschreibung", "Seitenname", "Seitennummer", "von", "Horiz. Position (Zoll)",
    "Vert. Position (Zoll)", "Farben", "Transparent", "Transparente Farbe", "Zeilensprung", "Hintergrund",
    "Horiz. Position", "Vert. Position", "Verzögerung", "Filter", "Übernehmen", "Rate"};
// Word 3 is "Aceptar" here while several other rows keep "OK", so code that must recognise that
// button has to go by the index and not by the text.
constexpr DialogWords kSpanish = {
    "Vista previa", "Original", "Resultado", "Aceptar", "Cancelar", "Bloquear vista previa",
    "Vista previa de parámetros", "Calidad", "Método DCT", "Factor de suavizado", "Escala de grises",
    "Huffman óptimo", "Tamaño original", "Tamaño comprimido", "Avanzado", "Progresivo", "Compresión",
    "Índice de imagen", "Fotométrico", "Información del documento escaneado", "Nombre", "Descripción",
    "Nombre de página", "Número de página", "de", "Posición horiz. (pulgadas)", "Posición vert. (pulgadas)",
    "Colores", "Transparente", "Color transparente", "Entrelazado", "Fondo", "Posición horiz.", "Posición vert.",
    "Tiempo de retardo", "Filtro", "Aplicar", "Tasa"};
// "sur" is entry 24, which is word 37 + (24 - 6) = 55, the English "of" that follows "Page
// number". It has the sense of "page 2 of 5", not of possession.
constexpr DialogWords kFrench = {
    "Aperçu", "Original", "Résultat", "OK", "Annuler", "Verrouiller l'aperçu", "Aperçu des paramètres", "Qualité",
    "Méthode DCT", "Facteur de lissage", "Niveaux de gris", "Huffman optimal", "Taille d'origine",
    "Taille compressée", "Avancé", "Progressif", "Compression", "Index de l'image", "Photométrique",
    "Informations sur le document numérisé", "Nom", "Description", "Nom de la page", "Numéro de page", "sur",
    "Position horiz. (pouces)", "Position vert. (pouces)", "Couleurs", "Transparent", "Couleur transparente",
    "Entrelacé", "Arrière-plan", "Position horiz.", "Position vert.", "Délai", "Filtre", "Appliquer", "Taux"};
// One row serves all regions: languageOfLocale cuts the name at the first "_", ".", "@" or "-", so
// "pt_BR.UTF-8" and "pt_PT" both become "pt" and end here.
constexpr DialogWords kPortuguese = {
    "Pré-visualização", "Original", "Resultado", "OK", "Cancelar", "Bloquear pré-visualização",
    "Pré-visualização de parâmetros", "Qualidade", "Método DCT", "Fator de suavização", "Escala de cinzentos",
    "Huffman otimizado", "Tamanho original", "Tamanho comprimido", "Avançado", "Progressivo", "Compressão",
    "Índice da imagem", "Fotométrico", "Informação do documento digitalizado", "Nome", "Descrição",
    "Nome da página", "Número da página", "de", "Posição horiz. (polegadas)", "Posição vert. (polegadas)", "Cores",
    "Transparente", "Cor transparente", "Entrelaçado", "Fundo", "Posição horiz.", "Posição vert.",
    "Tempo de atraso", "Filtro", "Aplicar", "Taxa"};
// Entries 1 and 12 are different words, 1 "Original" and 43 "Original size", and need not share a
// term: here they are "Origineel" and "Oorspronkelijke grootte".
constexpr DialogWords kDutch = {
    "Voorbeeld", "Origineel", "Resultaat", "OK", "Annuleren", "Voorbeeld vergrendelen", "Voorbeeld van parameters",
    "Kwaliteit", "DCT-methode", "Afvlakfactor", "Grijstinten", "Optimale Huffman", "Oorspronkelijke grootte",
    "Gecomprimeerde grootte", "Geavanceerd", "Progressief", "Compressie", "Afbeeldingsindex", "Fotometrisch",
    "Gegevens gescand document", "Naam", "Beschrijving", "Paginanaam", "Paginanummer", "van",
    "Horiz. positie (inch)", "Vert. positie (inch)", "Kleuren", "Transparant", "Transparante kleur",
    "Geïnterlinieerd", "Achtergrond", "Horiz. positie", "Vert. positie", "Vertraging", "Filter", "Toepassen",
    "Verhouding"};
// The position labels come twice: entries 25 and 26 (words 56 and 57) name the unit, entries 32
// and 33 (words 63 and 64) do not. Swapping the pairs still compiles and merely shows the wrong
// label.
constexpr DialogWords kSwedish = {
    "Förhandsgranskning", "Original", "Resultat", "OK", "Avbryt", "Lås förhandsgranskning",
    "Förhandsgranska parametrar", "Kvalitet", "DCT-metod", "Utjämningsfaktor", "Gråskala", "Optimal Huffman",
    "Ursprunglig storlek", "Komprimerad storlek", "Avancerat", "Progressiv", "Komprimering", "Bildindex",
    "Fotometrisk", "Information om skannat dokument", "Namn", "Beskrivning", "Sidnamn", "Sidnummer", "av",
    "Vågr. position (tum)", "Lodr. position (tum)", "Färger", "Genomskinlig", "Genomskinlig färg", "Sammanflätad",
    "Bakgrund", "Vågr. position", "Lodr. position", "Fördröjning", "Filter", "Verkställ", "Takt"};
// The Polish row has no word 123: it falls back to English.
constexpr DialogWords kPolish = {
    "Podgląd", "Oryginał", "Wynik", "OK", "Anuluj", "Zablokuj podgląd", "Podgląd parametrów", "Jakość",
    "Metoda DCT", "Współczynnik wygładzania", "Skala szarości", "Optymalny Huffman", "Rozmiar oryginalny",
    "Rozmiar po kompresji", "Zaawansowane", "Progresywny", "Kompresja", "Indeks obrazu", "Fotometria",
    "Informacje o zeskanowanym dokumencie", "Nazwa", "Opis", "Nazwa strony", "Numer strony", "z",
    "Poz. pozioma (cale)", "Poz. pionowa (cale)", "Kolory", "Przezroczysty", "Kolor przezroczysty",
    "Z przeplotem", "Tło", "Poz. pozioma", "Poz. pionowa", "Czas opóźnienia", "Filtr", "Zastosuj", nullptr};
// The last two entries are not neighbours in the table: "Použít" is word 120 and "Poměr" word 123,
// with "Measure Units" and "Units" between them left to English.
constexpr DialogWords kCzech = {
    "Náhled", "Originál", "Výsledek", "OK", "Storno", "Zamknout náhled", "Náhled parametrů", "Kvalita",
    "Metoda DCT", "Faktor vyhlazení", "Stupně šedi", "Optimální Huffman", "Původní velikost",
    "Komprimovaná velikost", "Upřesnit", "Progresivní", "Komprese", "Index obrázku", "Fotometrie",
    "Informace o naskenovaném dokumentu", "Název", "Popis", "Název stránky", "Číslo stránky", "z",
    "Vodor. poloha (palce)", "Svislá poloha (palce)", "Barvy", "Průhledný", "Průhledná barva", "Prokládaný",
    "Pozadí", "Vodor. poloha", "Svislá poloha", "Doba zpoždění", "Filtr", "Použít", "Poměr"};
// The "/" in entry 24 is a real text for word 55 "of", not a gap. Being non-empty, it stops
// IEGetWord from falling back to English.
constexpr DialogWords kFinnish = {
    "Esikatselu", "Alkuperäinen", "Tulos", "OK", "Peruuta", "Lukitse esikatselu", "Parametrien esikatselu",
    "Laatu", "DCT-menetelmä", "Pehmennyskerroin", "Harmaasävy", "Optimaalinen Huffman", "Alkuperäinen koko",
    "Pakattu koko", "Lisäasetukset", "Progressiivinen", "Pakkaus", "Kuvan indeksi", "Fotometrinen",
    "Skannatun asiakirjan tiedot", "Nimi", "Kuvaus", "Sivun nimi", "Sivunumero", "/", "Vaakasijainti (tuumaa)",
    "Pystysijainti (tuumaa)", "Värit", "Läpinäkyvä", "Läpinäkyvä väri", "Lomitettu", "Tausta", "Vaakasijainti",
    "Pystysijainti", "Viive", "Suodin", "Käytä", "Suhde"};
// Some entries, such as "Filter" and "Rate", equal the English text. They still have to hold their
// place, since dropping one would move the entries after it to other words.
constexpr DialogWords kDanish = {
    "Eksempel", "Original", "Resultat", "OK", "Annuller", "Lås eksempel", "Eksempel på parametre", "Kvalitet",
    "DCT-metode", "Udjævningsfaktor", "Gråtoner", "Optimal Huffman", "Oprindelig størrelse",
    "Komprimeret størrelse", "Avanceret", "Progressiv", "Komprimering", "Billedindeks", "Fotometrisk",
    "Oplysninger om scannet dokument", "Navn", "Beskrivelse", "Sidenavn", "Sidenummer", "af",
    "Vandr. position (tommer)", "Lodr. position (tommer)", "Farver", "Gennemsigtig", "Gennemsigtig farve",
    "Sammenflettet", "Baggrund", "Vandr. position", "Lodr. position", "Forsinkelse", "Filter", "Anvend", "Rate"};
constexpr DialogWords kTurkish = {
    "Önizleme", "Özgün", "Sonuç", "Tamam", "İptal", "Önizlemeyi kilitle", "Parametre önizlemesi", "Kalite",
    "DCT yöntemi", "Yumuşatma katsayısı", "Gri tonlama", "En iyi Huffman", "Özgün boyut", "Sıkıştırılmış boyut",
    "Gelişmiş", "Aşamalı", "Sıkıştırma", "Görüntü dizini", "Fotometrik", "Taranan belge bilgisi", "Ad",
    "Açıklama", "Sayfa adı", "Sayfa numarası", "/", "Yatay konum (inç)", "Dikey konum (inç)", "Renkler",
    "Saydam", "Saydam renk", "Geçmeli", "Arka plan", "Yatay konum", "Dikey konum", "Gecikme süresi", "Filtre",
    "Uygula", "Oran"};
}  // namespace

// Runs inside the initialisation of the table's first look-up, so neither this nor the other
// loaders may read IEWordTable or call IEGetWord, which would wait on that same initialisation.
void IEWordsLoadItalian() { loadDialogWords(msItalian, kItalian); }
// Row and list are paired by hand, here and in the calls below. The lists share one type, so a
// mismatched pair compiles and shows up only as a dialog in the wrong language.
void IEWordsLoadGerman() { loadDialogWords(msGerman, kGerman); }
void IEWordsLoadSpanish() { loadDialogWords(msSpanish, kSpanish); }
void IEWordsLoadFrench() { loadDialogWords(msFrench, kFrench); }
void IEWordsLoadPortuguese() { loadDialogWords(msPortuguese, kPortuguese); }
void IEWordsLoadDutch() { loadDialogWords(msDutch, kDutch); }
void IEWordsLoadSwedish() { loadDialogWords(msSwedish, kSwedish); }
// With the nullptr at the end of the Polish list, IEGetWord(123, msPolish) finds an empty text and
// returns the English "Rate".
void IEWordsLoadPolish() { loadDialogWords(msPolish, kPolish); }
// Accented letters need no special font entry: this row's IELANGUAGECHARINFO is {1, ""}, the
// default set and face, as for the other languages in this group.
void IEWordsLoadCzech() { loadDialogWords(msCzech, kCzech); }
void IEWordsLoadFinnish() { loadDialogWords(msFinnish, kFinnish); }
void IEWordsLoadDanish() { loadDialogWords(msDanish, kDanish); }
// IEWordsReload reaches this only once gWordsLoaded is set. Before the first look-up there is
// nothing to restore, and the reload leaves the table unmade.
void IEWordsLoadTurkish() { loadDialogWords(msTurkish, kTurkish); }
